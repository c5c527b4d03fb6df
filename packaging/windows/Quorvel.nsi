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
!define /math NSIS_MAX_STRLEN_LESS_ONE ${NSIS_MAX_STRLEN} - 1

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

; The system PATH is edited as a list of ';'-separated entries: the installer appends its own
; folder as one whole entry when it is not there yet, and the uninstaller removes that one entry
; again; nothing else in the value is touched. A value this installer cannot read whole (longer
; than its strings, or not a string) is left as it is, and the user is told.
Var PathIsOurs ; 1 when the PATH entry of our folder was added by Quorvel

; Reads the system PATH into $R0. $R1: "ok" (read whole), "none" (no such value) or "unreadable".
!macro DefineReadSystemPath un
Function ${un}ReadSystemPath
  StrCpy $R0 ""
  ; Is there a value named Path at all? (ReadRegStr fails alike for a missing and a too long one.)
  StrCpy $R1 "none"
  StrCpy $R2 0
  ${Do}
    EnumRegValue $R3 HKLM "${ENVIRONMENT_KEY}" $R2
    ${If} $R3 == ""
      ${ExitDo}
    ${EndIf}
    ${If} $R3 == "Path"
      StrCpy $R1 "present"
      ${ExitDo}
    ${EndIf}
    IntOp $R2 $R2 + 1
  ${Loop}
  ${If} $R1 == "none"
    Return
  ${EndIf}
  ClearErrors
  ReadRegStr $R0 HKLM "${ENVIRONMENT_KEY}" "Path"
  StrLen $R2 $R0
  ; A value as long as the string buffer comes back cut by one character, without an error.
  ${If} ${Errors}
  ${OrIf} $R2 >= ${NSIS_MAX_STRLEN_LESS_ONE}
    StrCpy $R0 ""
    StrCpy $R1 "unreadable"
  ${Else}
    StrCpy $R1 "ok"
  ${EndIf}
FunctionEnd
!macroend

; In $R0 a PATH, in $R4 an entry. Out: $R5 the index of the last entry equal to it (case aside,
; a trailing backslash aside), -1 for none; $R6 and $R7 where that entry starts and ends.
!macro DefineFindPathEntry un
Function ${un}FindPathEntry
  StrLen $R8 $R0
  StrCpy $R5 -1
  StrCpy $R2 0 ; position
  StrCpy $R3 0 ; where the current entry starts
  StrCpy $R9 0 ; the current entry's index
  ${Do}
    StrCpy $R1 $R0 1 $R2
    ${If} $R2 == $R8
    ${OrIf} $R1 == ";"
      IntOp $R1 $R2 - $R3
      StrCpy $R1 $R0 $R1 $R3
      ${If} $R1 == $R4
      ${OrIf} $R1 == "$R4\"
        StrCpy $R5 $R9
        StrCpy $R6 $R3
        StrCpy $R7 $R2
      ${EndIf}
      ${If} $R2 == $R8
        ${ExitDo}
      ${EndIf}
      IntOp $R3 $R2 + 1
      IntOp $R9 $R9 + 1
    ${EndIf}
    IntOp $R2 $R2 + 1
  ${Loop}
FunctionEnd
!macroend

!insertmacro DefineReadSystemPath ""
!insertmacro DefineReadSystemPath "un."
!insertmacro DefineFindPathEntry ""
!insertmacro DefineFindPathEntry "un."

Section /o "Add quorvel-master to the PATH" SectionPath
  Call ReadSystemPath
  ${If} $R1 == "unreadable"
    DetailPrint "The system PATH is longer than this installer can change safely: it is left as it is."
    MessageBox MB_ICONINFORMATION|MB_OK "The system PATH is longer than this installer can change safely, so quorvel-master was not added to it (nothing in it was changed). To start quorvel-master by name, add this folder to the PATH yourself:$\r$\n$\r$\n$INSTDIR" /SD IDOK
    Return
  ${EndIf}
  StrCpy $R4 "$INSTDIR"
  Call FindPathEntry
  ${If} $R5 >= 0
    DetailPrint "$INSTDIR is on the PATH already."
  ${Else}
    StrLen $R2 $R0
    StrLen $R3 $INSTDIR
    IntOp $R2 $R2 + $R3
    IntOp $R2 $R2 + 1
    ${If} $R2 >= ${NSIS_MAX_STRLEN_LESS_ONE}
      DetailPrint "The system PATH would grow longer than this installer can write safely: it is left as it is."
      MessageBox MB_ICONINFORMATION|MB_OK "The system PATH is too long for this installer to add quorvel-master to it safely (nothing in it was changed). To start quorvel-master by name, add this folder to the PATH yourself:$\r$\n$\r$\n$INSTDIR" /SD IDOK
      Return
    ${EndIf}
    ${If} $R0 == ""
      StrCpy $R0 "$INSTDIR"
    ${Else}
      StrCpy $R0 "$R0;$INSTDIR"
    ${EndIf}
    WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" "$R0"
    SendMessage ${HWND_BROADCAST} ${WM_WININICHANGE} 0 "STR:Environment" /TIMEOUT=5000
    DetailPrint "$INSTDIR added to the PATH."
    StrCpy $PathIsOurs 1
  ${EndIf}
  ; The uninstaller removes the entry only when Quorvel put it there.
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "AddedToPath" $PathIsOurs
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
  StrCpy $PathIsOurs 0
  ReadRegDWORD $2 HKLM "${UNINSTALL_KEY}" "AddedToPath"
  ${If} $2 == 1
    StrCpy $PathIsOurs 1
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
    Call un.ReadSystemPath
    ${If} $R1 == "ok"
      StrCpy $R4 "$INSTDIR"
      Call un.FindPathEntry
      ${If} $R5 >= 0
        ; The entry and one of the separators beside it go; every other entry stays as it was.
        ${If} $R6 > 0
          IntOp $R6 $R6 - 1
          StrCpy $R2 $R0 $R6
          StrCpy $R3 $R0 "" $R7
        ${Else}
          StrCpy $R2 ""
          IntOp $R7 $R7 + 1
          StrCpy $R3 $R0 "" $R7
        ${EndIf}
        WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" "$R2$R3"
        SendMessage ${HWND_BROADCAST} ${WM_WININICHANGE} 0 "STR:Environment" /TIMEOUT=5000
        DetailPrint "$INSTDIR removed from the PATH."
      ${EndIf}
    ${ElseIf} $R1 == "unreadable"
      DetailPrint "The system PATH is longer than this uninstaller can change safely: it is left as it is."
      MessageBox MB_ICONINFORMATION|MB_OK "The system PATH is longer than this uninstaller can change safely, so it was left as it is. You may remove this folder from it yourself:$\r$\n$\r$\n$INSTDIR" /SD IDOK
    ${EndIf}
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
