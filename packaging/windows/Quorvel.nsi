; The Windows installer: the VST3 into Common Files\VST3, the app and quorvel-master into
; Program Files\Quorvel, a Start menu entry for the app, an uninstaller under Apps and features.
; Per machine (administrators), 64-bit registry view. Silent with /S; /ADDTOPATH puts quorvel-master on
; the PATH as the ticked box does. An installed version is replaced in place.
;
;   makensis -DVERSION=1.2.3 -DSTAGE=<folder with Quorvel.vst3, Quorvel.exe, quorvel-master.exe> \
;            -DOUTFILE=Quorvel-1.2.3-win64-setup.exe Quorvel.nsi
; scripts/build-windows does this.

; A 64-bit installer for a 64-bit product (it also runs where only 64-bit programs can).
Target amd64-unicode
!ifndef VERSION
  !error "makensis -DVERSION=... -DSTAGE=... -DOUTFILE=... Quorvel.nsi"
!endif
!ifndef STAGE
  !error "makensis -DVERSION=... -DSTAGE=... -DOUTFILE=... Quorvel.nsi"
!endif
!ifndef OUTFILE
  !error "makensis -DVERSION=... -DSTAGE=... -DOUTFILE=... Quorvel.nsi"
!endif

!include "MUI2.nsh"
!include "x64.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "WordFunc.nsh"

!define PRODUCT "Quorvel"
!define PUBLISHER "Velloran"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvel"
!define ENVIRONMENT_KEY "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\Quorvel.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start the Quorvel app"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "VST3 plug-in (Common Files\VST3)" SectionPlugin
  SectionIn RO
  SetOutPath "$COMMONFILES64\VST3"
  File /r "${STAGE}/Quorvel.vst3"
SectionEnd

Section "Quorvel app and quorvel-master" SectionApp
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "${STAGE}/Quorvel.exe"
  File "${STAGE}/quorvel-master.exe"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  CreateShortCut "$SMPROGRAMS\Quorvel.lnk" "$INSTDIR\Quorvel.exe" "" "$INSTDIR\Quorvel.exe" 0 SW_SHOWNORMAL "" "Master a mix without a DAW"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "https://www.velloran.com"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Quorvel.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  ${GetSize} "$COMMONFILES64\VST3\Quorvel.vst3" "/S=0K" $3 $1 $2
  IntOp $0 $0 + $3
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section /o "Add quorvel-master to the PATH" SectionPath
  ReadRegStr $0 HKLM "${ENVIRONMENT_KEY}" "Path"
  ${WordFind} "$0" "$INSTDIR" "E+1{" $1
  ${If} ${Errors}
    ${If} $0 == ""
      StrCpy $0 "$INSTDIR"
    ${Else}
      StrCpy $0 "$0;$INSTDIR"
    ${EndIf}
    WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" "$0"
    SendMessage ${HWND_BROADCAST} ${WM_WININICHANGE} 0 "STR:Environment" /TIMEOUT=5000
  ${EndIf}
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "AddedToPath" 1
SectionEnd

LangString DESC_Plugin ${LANG_ENGLISH} "The plug-in, where every VST3 host looks for it."
LangString DESC_App ${LANG_ENGLISH} "The app for mastering a file without a DAW (with a Start menu entry) and the command-line tool."
LangString DESC_Path ${LANG_ENGLISH} "Start quorvel-master by name from any command prompt."
!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionPlugin} $(DESC_Plugin)
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionApp} $(DESC_App)
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionPath} $(DESC_Path)
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "Quorvel needs 64-bit Windows." /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
  SetShellVarContext all
  StrCpy $INSTDIR "$PROGRAMFILES64\${PRODUCT}"
  ; An installed version is replaced in place, in its own folder.
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
    StrCpy $INSTDIR $0
  ${EndIf}
  ; /ADDTOPATH: the box ticked (for silent installs); a version that put the tool on the PATH keeps it there.
  ${GetParameters} $1
  ClearErrors
  ${GetOptions} $1 "/ADDTOPATH" $2
  ${IfNot} ${Errors}
    SectionSetFlags ${SectionPath} ${SF_SELECTED}
  ${EndIf}
  ReadRegDWORD $2 HKLM "${UNINSTALL_KEY}" "AddedToPath"
  ${If} $2 == 1
    SectionSetFlags ${SectionPath} ${SF_SELECTED}
  ${EndIf}
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "Uninstall"
  ReadRegDWORD $1 HKLM "${UNINSTALL_KEY}" "AddedToPath"
  ${If} $1 == 1
    ReadRegStr $0 HKLM "${ENVIRONMENT_KEY}" "Path"
    ${un.WordReplace} "$0" ";$INSTDIR" "" "+" $0
    ${un.WordReplace} "$0" "$INSTDIR;" "" "+" $0
    ${un.WordReplace} "$0" "$INSTDIR" "" "+" $0
    WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" "$0"
    SendMessage ${HWND_BROADCAST} ${WM_WININICHANGE} 0 "STR:Environment" /TIMEOUT=5000
  ${EndIf}

  Delete "$SMPROGRAMS\Quorvel.lnk"
  RMDir /r "$COMMONFILES64\VST3\Quorvel.vst3"
  RMDir "$COMMONFILES64\VST3"
  Delete "$INSTDIR\Quorvel.exe"
  Delete "$INSTDIR\quorvel-master.exe"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
