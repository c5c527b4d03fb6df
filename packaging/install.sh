#!/bin/sh
# Installs Quorvel from this folder on any Linux distribution:
#   ./install.sh                  for every user, under /usr/local (run as root)
#   ./install.sh --prefix DIR     for every user, under DIR (DIR/bin, DIR/lib/vst3, DIR/lib/lv2, DIR/share)
#   ./install.sh --user           for you alone: ~/.vst3, ~/.lv2, ~/.local/bin and ~/.local/share
#   add --uninstall to any of these to remove what it installed (and the folders it made, once empty)
# The plug-ins need no more than the files; hosts find them where they look: /usr/local/lib/vst3 and
# ~/.vst3 (VST3), /usr/local/lib/lv2 and ~/.lv2 (LV2).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
prefix=/usr/local
user=0
uninstall=0
while [ $# -gt 0 ]; do
  case $1 in
    --prefix) [ $# -ge 2 ] && [ -n "$2" ] || { echo "install.sh: --prefix needs a folder" >&2; exit 2; }; prefix=$2; shift ;;
    --user) user=1 ;;
    --uninstall) uninstall=1 ;;
    -h|--help) sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "install.sh: unknown option '$1'" >&2; exit 2 ;;
  esac
  shift
done

# A relative prefix is taken from here; the root itself is no prefix (it would mean /bin and /lib).
case $prefix in /*) ;; *) prefix=$(pwd)/$prefix ;; esac
prefix=$(printf '%s\n' "$prefix" | sed 's|/*$||')
[ -n "$prefix" ] || { echo "install.sh: --prefix / would install into /bin and /lib; name a folder such as /usr/local" >&2; exit 2; }

if [ $user -eq 1 ]; then
  bin=$HOME/.local/bin vst3=$HOME/.vst3 lv2=$HOME/.lv2 share=$HOME/.local/share
else
  bin=$prefix/bin vst3=$prefix/lib/vst3 lv2=$prefix/lib/lv2 share=$prefix/share
fi

# What goes where: source in files/, destination.
items="bin/quorvel:$bin/quorvel
bin/quorvel-master:$bin/quorvel-master
lib/vst3/Quorvel.vst3:$vst3/Quorvel.vst3
lib/lv2/Quorvel.lv2:$lv2/Quorvel.lv2
share/applications/quorvel.desktop:$share/applications/quorvel.desktop
share/icons/hicolor/48x48/apps/quorvel.png:$share/icons/hicolor/48x48/apps/quorvel.png
share/icons/hicolor/128x128/apps/quorvel.png:$share/icons/hicolor/128x128/apps/quorvel.png
share/icons/hicolor/256x256/apps/quorvel.png:$share/icons/hicolor/256x256/apps/quorvel.png
share/man/man1/quorvel.1.gz:$share/man/man1/quorvel.1.gz
share/man/man1/quorvel-master.1.gz:$share/man/man1/quorvel-master.1.gz"

# The folders an install makes are noted (in share/quorvel), so that the uninstall removes them
# again, deepest first and each only once nothing else is in it, and never a folder that was there.
manifest=$share/quorvel/installed-folders
noted=$(mktemp)
trap 'rm -f "$noted"' EXIT

make_folder() { # make_folder DIR: creates DIR and its missing parents, noting each one made
  [ -d "$1" ] && return 0
  make_folder "$(dirname "$1")"
  mkdir "$1"
  echo "$1" >>"$noted"
}

if [ $uninstall -eq 0 ]; then
  [ ! -f "$manifest" ] || cat "$manifest" >>"$noted"
  make_folder "$share/quorvel"
fi

echo "$items" | while IFS=: read -r from to; do
  if [ $uninstall -eq 1 ]; then
    rm -rf "$to"
  else
    make_folder "$(dirname "$to")"
    rm -rf "$to"
    cp -R "$here/files/usr/$from" "$to"
  fi
done

if [ $uninstall -eq 1 ]; then
  if [ -f "$manifest" ]; then
    sort -r -u "$manifest" >"$noted"
    rm -f "$manifest"
    while read -r folder; do
      [ -z "$folder" ] || rmdir "$folder" 2>/dev/null || true
    done <"$noted"
  fi
else
  sort -u "$noted" >"$manifest"
fi

if [ $uninstall -eq 1 ]; then
  echo "Quorvel removed from $( [ $user -eq 1 ] && echo "your home folder" || echo "$prefix" )"
else
  echo "Quorvel installed: the app and quorvel-master in $bin, the VST3 in $vst3, the LV2 in $lv2"
  case ":$PATH:" in *":$bin:"*) ;; *) echo "(add $bin to your PATH to start quorvel and quorvel-master by name)" ;; esac
fi
