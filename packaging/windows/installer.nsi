; The Windows installer: per user, without elevation, into %LOCALAPPDATA%\Programs\Orivane.
;
;   makensis -DVERSION=0.2.7 -DVERSION_NUMBERS=0.2.7.0 -DSOURCE=<folder> -DOUT=<file.exe> installer.nsi
;
; SOURCE holds what is installed: orivane.exe, WebView2Loader.dll, backend\ and ui\.
;
; Flags, as the updater passes them:
;   /P        passive: progress only, no questions
;   /S        silent: nothing shown (NSIS's own)
;   /UPDATE   replaces a running copy: waits for it to exit first; user data is always kept
;   /R        starts the program when done
;   /ARGS     everything after it goes to the started program
;   /D=FOLDER the install folder (NSIS's own; last on the line). Without it, the folder of the
;             last install (recorded under HKCU\Software\Orivane), else the default.
;
; The new files are unpacked into "<folder>.new" and swapped in by renaming folders, so a failure
; leaves the old version in place and runnable. The user's data (%APPDATA%\com.orivane.app, the
; stories, the studio's page storage) lives outside the install folder and is never touched.
Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "StrFunc.nsh"
${StrStr}

!define PRODUCT "Orivane"
!define PROGRAM "orivane.exe"
!define REGISTRY "Software\${PRODUCT}"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
; The WebView2 Runtime's client id, under EdgeUpdate\Clients, per machine or per user.
!define WEBVIEW2_CLIENT "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_DOWNLOAD "https://developer.microsoft.com/microsoft-edge/webview2/"

Name "${PRODUCT}"
OutFile "${OUT}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${REGISTRY}" "InstallDir"
ShowInstDetails show

VIProductVersion "${VERSION_NUMBERS}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "orivane"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} ${VERSION} installer"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "orivane"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenPassive
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Arabic"
!insertmacro MUI_LANGUAGE "English"

Var Passive
Var Update
Var Restart
Var ProgramArgs
Var Stage

Function .onInit
  SetShellVarContext current
  ${GetParameters} $0
  ; The program's arguments: whatever follows "/ARGS", as the updater quoted them.
  StrCpy $ProgramArgs ""
  ${StrStr} $1 " $0" " /ARGS"
  ${If} $1 != ""
    StrLen $2 $1
    StrLen $3 " $0"
    IntOp $3 $3 - $2
    StrCpy $0 " $0" $3          ; the flags before /ARGS
    StrCpy $ProgramArgs $1 "" 6 ; after " /ARGS"
    StrCpy $4 $ProgramArgs 1
    ${If} $4 == " "
      StrCpy $ProgramArgs $ProgramArgs "" 1
    ${EndIf}
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/P" $1
  ${IfNot} ${Errors}
    StrCpy $Passive 1
    SetAutoClose true
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/UPDATE" $1
  ${IfNot} ${Errors}
    StrCpy $Update 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/R" $1
  ${IfNot} ${Errors}
    StrCpy $Restart 1
  ${EndIf}
FunctionEnd

Function SkipWhenPassive
  ${If} $Passive == 1
    Abort
  ${EndIf}
FunctionEnd

; Waits until orivane.exe in the install folder can be opened for writing: Windows refuses that
; while any copy runs from it, whatever its process id.
Function WaitForRunningCopy
  IfFileExists "$INSTDIR\${PROGRAM}" 0 done
  StrCpy $1 0
  loop:
    ClearErrors
    FileOpen $0 "$INSTDIR\${PROGRAM}" a
    ${IfNot} ${Errors}
      FileClose $0
      Goto done
    ${EndIf}
    ${If} $Update != 1
      ${IfNot} ${Silent}
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${PRODUCT} is running. Close it and choose Retry." IDRETRY loop
      ${EndIf}
      Call Fail
    ${EndIf}
    IntOp $1 $1 + 1
    ${If} $1 > 120
      DetailPrint "The running copy of ${PRODUCT} did not exit."
      Call Fail
    ${EndIf}
    Sleep 500
    Goto loop
  done:
FunctionEnd

; Ends the install with the old version in place; an update's program is started again.
Function Fail
  SetOutPath "$TEMP"
  RMDir /r "$Stage"
  ${If} $Restart == 1
  ${AndIf} ${FileExists} "$INSTDIR\${PROGRAM}"
    Exec '"$INSTDIR\${PROGRAM}" $ProgramArgs'
  ${EndIf}
  SetErrorLevel 1
  Quit
FunctionEnd

Function CheckWebView2Runtime
  ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKCU "Software\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    DetailPrint "The Microsoft Edge WebView2 Runtime is missing: ${WEBVIEW2_DOWNLOAD}"
    ${IfNot} ${Silent}
    ${AndIf} $Passive != 1
      ; The box reads right to left for its Arabic; a left-to-right mark (U+200E) after each
      ; English part keeps its closing punctuation on its own side.
      MessageBox MB_YESNO|MB_ICONINFORMATION|MB_RIGHT|MB_RTLREADING "يحتاج ${PRODUCT} إلى Microsoft Edge WebView2 Runtime، وهو غير مثبت على هذا الجهاز.$\r$\n${PRODUCT} needs the Microsoft Edge WebView2 Runtime, which is not installed on this computer.${U+200E}$\r$\n$\r$\nفتح صفحة التنزيل؟ Open the download page?${U+200E}$\r$\n${WEBVIEW2_DOWNLOAD}${U+200E}" IDNO +2
      ExecShell "open" "${WEBVIEW2_DOWNLOAD}"
    ${EndIf}
  ${EndIf}
FunctionEnd

Section "Install"
  StrCpy $Stage "$INSTDIR.new"
  Call WaitForRunningCopy

  ; Unpack beside the old version.
  SetOutPath "$TEMP"
  RMDir /r "$Stage"
  ClearErrors
  CreateDirectory "$Stage"
  SetOutPath "$Stage"
  File /nonfatal /r "${SOURCE}\*.*"
  WriteUninstaller "$Stage\uninstall.exe"
  ${If} ${Errors}
  ${OrIfNot} ${FileExists} "$Stage\${PROGRAM}"
    DetailPrint "Cannot write the program into $Stage."
    Call Fail
  ${EndIf}

  ; The swap: the old folder aside, the new one in, the old one removed.
  SetOutPath "$TEMP"
  RMDir /r "$INSTDIR.old"
  ${If} ${FileExists} "$INSTDIR\*.*"
    ClearErrors
    Rename "$INSTDIR" "$INSTDIR.old"
    ${If} ${Errors}
      DetailPrint "Cannot move the old version aside; is a file in $INSTDIR open?"
      Call Fail
    ${EndIf}
  ${EndIf}
  ClearErrors
  Rename "$Stage" "$INSTDIR"
  ${If} ${Errors}
    Rename "$INSTDIR.old" "$INSTDIR"
    DetailPrint "Cannot move the new version into $INSTDIR."
    Call Fail
  ${EndIf}
  RMDir /r "$INSTDIR.old"
  SetOutPath "$INSTDIR"

  ; Registered for this user: the folder for the next update, the uninstaller, the Start menu.
  WriteRegStr HKCU "${REGISTRY}" "InstallDir" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "orivane"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${PROGRAM}"

  Call CheckWebView2Runtime

  ${If} $Restart == 1
    Exec '"$INSTDIR\${PROGRAM}" $ProgramArgs'
  ${EndIf}
SectionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "Uninstall"
  ; The program's files only; the user's data stays.
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  SetOutPath "$TEMP"
  RMDir /r "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "${REGISTRY}"
SectionEnd
