; The Windows installer: per user, without elevation, into %LOCALAPPDATA%\Programs\Orivane.
;
;   makensis -DVERSION=0.2.7 -DVERSION_NUMBERS=0.2.7.0 -DSOURCE=<folder> -DFILE_LIST=<file>
;            -DOUT=<file.exe> installer.nsi
;
; SOURCE holds what is installed: orivane.exe, WebView2Loader.dll, backend\ and ui\. FILE_LIST
; names every file and folder of SOURCE, and uninstall.exe (make-installer writes it).
;
; Flags, as the updater passes them:
;   /P        passive: progress only, no questions
;   /S        silent: nothing shown (NSIS's own)
;   /UPDATE   replaces a running copy: waits for it to exit first; user data is always kept
;   /R        starts the program when done
;   /ARGS     everything after it goes to the started program
;   /D=FOLDER the install folder (NSIS's own; last on the line). Without it, the folder of the
;             last install (recorded under HKCU\Software\Orivane), else the default. A folder
;             that is not empty and holds no install of Orivane is refused, and nothing in it
;             is changed. A copy installed before the marker (below) counts as an install only
;             when this user's registration names exactly its folder and it holds orivane.exe
;             and uninstall.exe.
;
; The new files are unpacked into "<folder>.new" and swapped in by renaming folders, so a failure
; leaves the old version in place and runnable. The version replaced stays in "<folder>.old",
; marked, with its version in .orivane-version, until the new one has shown its studio: a new
; version that does not start can go back to it. The program asks this installer's uninstaller
; for both steps, since a folder cannot be renamed while a program runs from it:
;   uninstall.exe /S /GO-BACK          waits for the program to end, swaps the kept version back
;                                      in, removes the version that did not start (by its list)
;                                      and starts the kept one
;   uninstall.exe /S /REMOVE-PREVIOUS  removes the kept version (the new one has started) The user's data (%APPDATA%\com.orivane.app, the
; stories, the studio's page storage) lives outside the install folder and is never touched.
;
; Nothing is removed that an install did not write: a folder the installer made carries the file
; .orivane-install ("staging" while it is filled, then "installed") and the list .orivane-files
; of what it holds. Only folders with that file are ever moved or emptied, only the listed files
; are deleted, and a folder is removed only when that leaves it empty. Anything else found in the
; old folder after an update is moved into the new one. A swap cut off between its two renames
; is finished by the next run (or, when the new folder was not complete, undone).
;
; Installers before the marker left neither file, but registered the folder for this user. Such a
; copy is taken over by an update: it gets the marker and the list of those of this package's
; files (and uninstall.exe) that stand in it, then is replaced like any install; whatever else it
; holds is the user's and is carried over, never deleted.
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
!define MARKER ".orivane-install"
!define FILES ".orivane-files"
!define VERSION_FILE ".orivane-version"
!define REGISTRY "Software\${PRODUCT}"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
; The WebView2 Runtime's client id, under EdgeUpdate\Clients, per machine or per user.
!define WEBVIEW2_CLIENT "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_DOWNLOAD "https://developer.microsoft.com/microsoft-edge/webview2/"

Name "${PRODUCT}"
OutFile "${OUT}"
; SIGN, when given, is a program that Authenticode-signs the file named by its one argument in place.
; The uninstaller is made inside the installer, so it is signed as makensis writes it; the
; installer is signed once it is complete.
!ifdef SIGN
  !uninstfinalize '"${SIGN}" "%1"'
  !finalize '"${SIGN}" "%1"'
!endif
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
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE CheckChosenFolder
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
Var StageMade
Var Aside
!ifdef TEST_HOOKS
Var TestStop
!endif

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
!ifdef TEST_HOOKS
  ; Test builds only: /TEST-STOP=STEP ends the run at STEP as a kill would, with nothing tidied.
  ${GetOptions} $0 "/TEST-STOP=" $TestStop
!endif
FunctionEnd

!macro TEST_STOP step
!ifdef TEST_HOOKS
  ${If} $TestStop == "${step}"
    Quit
  ${EndIf}
!endif
!macroend

; Empties the folder $R0 of what an install wrote into it, by the list that install left there,
; and removes the folder when that leaves it empty. Anything else in it is moved into the folder
; $R5 when $R5 is set and has no entry of that name, and left where it is otherwise. A folder
; without the marker is not touched. $R4 is 1 when a listed file could not be deleted; the
; marker and the list then stay, so that a later run can finish.
!macro REMOVE_INSTALLED un
Function ${un}RemoveInstalled
  StrCpy $R4 0
  ${IfNot} ${FileExists} "$R0\${MARKER}"
    Return
  ${EndIf}
  ClearErrors
  FileOpen $R1 "$R0\${FILES}" r
  ${IfNot} ${Errors}
    ${Do}
      ClearErrors
      FileReadUTF16LE $R1 $R2
      ${If} ${Errors}
        ${Break}
      ${EndIf}
      ${Do}
        StrCpy $R3 $R2 1 -1
        ${If} $R3 == "$\n"
        ${OrIf} $R3 == "$\r"
          StrCpy $R2 $R2 -1
        ${Else}
          ${Break}
        ${EndIf}
      ${Loop}
      ; Only names inside the folder: no drive, no root, no way up.
      StrCpy $R3 $R2 1
      ${If} $R2 == ""
      ${OrIf} $R3 == "\"
        ${Continue}
      ${EndIf}
      Push $R2
      Call ${un}NameStaysInside
      Pop $R3
      ${If} $R3 != 1
        ${Continue}
      ${EndIf}
      StrCpy $R3 $R2 1 -1
      ${If} $R3 == "\"
        StrCpy $R2 $R2 -1
        RMDir "$R0\$R2"
      ${Else}
        Delete "$R0\$R2"
        ${If} ${FileExists} "$R0\$R2"
          StrCpy $R4 1
        ${EndIf}
      ${EndIf}
    ${Loop}
    FileClose $R1
  ${EndIf}
  ${If} $R4 == 1
    Return
  ${EndIf}
  ${If} $R5 != ""
    FindFirst $R1 $R2 "$R0\*.*"
    ${DoWhile} $R2 != ""
      ${If} $R2 != "."
      ${AndIf} $R2 != ".."
      ${AndIf} $R2 != "${MARKER}"
      ${AndIf} $R2 != "${FILES}"
      ${AndIf} $R2 != "${VERSION_FILE}"
      ${AndIfNot} ${FileExists} "$R5\$R2"
        Rename "$R0\$R2" "$R5\$R2"
      ${EndIf}
      FindNext $R1 $R2
    ${Loop}
    FindClose $R1
  ${EndIf}
  Delete "$R0\${VERSION_FILE}"
  Delete "$R0\${FILES}"
  Delete "$R0\${MARKER}"
  RMDir "$R0"
FunctionEnd

; Sets $0 to 1 when the folder $R0 is a version this installer made and marked to be kept: it
; carries the marker "installed", its list, its version and its program.
Function ${un}IsKeptVersion
  StrCpy $0 0
  ClearErrors
  FileOpen $1 "$R0\${MARKER}" r
  ${If} ${Errors}
    Return
  ${EndIf}
  FileRead $1 $2
  FileClose $1
  StrCpy $2 $2 9
  ${If} $2 == "installed"
  ${AndIf} ${FileExists} "$R0\${FILES}"
  ${AndIf} ${FileExists} "$R0\${VERSION_FILE}"
  ${AndIf} ${FileExists} "$R0\${PROGRAM}"
  ${AndIfNot} ${FileExists} "$R0\${PROGRAM}\*.*"
    StrCpy $0 1
  ${EndIf}
FunctionEnd

; Pushes 1 when the relative name on the stack holds no ":" and no ".." part, else 0.
Function ${un}NameStaysInside
  Exch $0
  Push $1
  Push $2
  StrCpy $2 1
  StrCpy $0 "\$0\"
  ${Do}
    StrCpy $1 $0 1
    ${If} $1 == ""
      ${Break}
    ${EndIf}
    ${If} $1 == ":"
      StrCpy $2 0
    ${EndIf}
    StrCpy $1 $0 4
    ${If} $1 == "\..\"
      StrCpy $2 0
    ${EndIf}
    StrCpy $0 $0 "" 1
  ${Loop}
  StrCpy $0 $2
  Pop $2
  Pop $1
  Exch $0
FunctionEnd
!macroend
!insertmacro REMOVE_INSTALLED ""
!insertmacro REMOVE_INSTALLED "un."

; Moves what the folder $R0 holds beside its install's files into the folder $R5 (an entry of that
; name there stays where it is): whatever the user put into the install folder stays with the
; version in use while the version replaced is kept. An entry counts as the install's when its
; list names it or anything inside it.
Function MoveUnlisted
  FindFirst $R1 $R2 "$R0\*.*"
  ${DoWhile} $R2 != ""
    ${If} $R2 != "."
    ${AndIf} $R2 != ".."
    ${AndIf} $R2 != "${MARKER}"
    ${AndIf} $R2 != "${FILES}"
    ${AndIf} $R2 != "${VERSION_FILE}"
    ${AndIfNot} ${FileExists} "$R5\$R2"
      StrCpy $R4 0
      StrLen $R6 "$R2\"
      ClearErrors
      FileOpen $R3 "$R0\${FILES}" r
      ${IfNot} ${Errors}
        ${Do}
          ClearErrors
          FileReadUTF16LE $R3 $R7
          ${If} ${Errors}
            ${Break}
          ${EndIf}
          ${Do}
            StrCpy $R8 $R7 1 -1
            ${If} $R8 == "$\n"
            ${OrIf} $R8 == "$\r"
              StrCpy $R7 $R7 -1
            ${Else}
              ${Break}
            ${EndIf}
          ${Loop}
          StrCpy $R8 $R7 $R6
          ${If} $R7 == $R2
          ${OrIf} $R8 == "$R2\"
            StrCpy $R4 1
            ${Break}
          ${EndIf}
        ${Loop}
        FileClose $R3
      ${Else}
        StrCpy $R4 1  ; without the list nothing can be told apart: all stays
      ${EndIf}
      ${If} $R4 == 0
        Rename "$R0\$R2" "$R5\$R2"
      ${EndIf}
    ${EndIf}
    FindNext $R1 $R2
  ${Loop}
  FindClose $R1
FunctionEnd

; Sets $0 to 1 when the folder $R0 may take an install: it does not exist, it is empty, an
; install made it (it carries the marker), or it is an earlier install (IsEarlierInstall).
Function FolderTakesInstall
  StrCpy $0 1
  ${If} ${FileExists} "$R0\${MARKER}"
  ${OrIfNot} ${FileExists} "$R0\*.*"
    Return
  ${EndIf}
  FindFirst $1 $2 "$R0\*.*"
  ${DoWhile} $2 != ""
    ${If} $2 != "."
    ${AndIf} $2 != ".."
      StrCpy $0 0
      ${Break}
    ${EndIf}
    FindNext $1 $2
  ${Loop}
  FindClose $1
  ${If} $0 != 1
    Call IsEarlierInstall
  ${EndIf}
FunctionEnd

; Sets $0 to 1 when the folder $R0, which carries no marker, is a copy that an installer from
; before the marker left. Those installers recorded the folder for this user, as the uninstall
; entry's InstallLocation and as InstallDir, and wrote orivane.exe and uninstall.exe into it; a
; folder that the registration does not name exactly, or that lacks either file, is not theirs.
Function IsEarlierInstall
  Push $1
  StrCpy $0 0
  ReadRegStr $1 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $1 != $R0
    ReadRegStr $1 HKCU "${REGISTRY}" "InstallDir"
  ${EndIf}
  ${If} $1 == $R0
  ${AndIf} ${FileExists} "$R0\${PROGRAM}"
  ${AndIfNot} ${FileExists} "$R0\${PROGRAM}\*.*"
  ${AndIf} ${FileExists} "$R0\uninstall.exe"
  ${AndIfNot} ${FileExists} "$R0\uninstall.exe\*.*"
    StrCpy $0 1
  ${EndIf}
  Pop $1
FunctionEnd

; Makes the earlier install in $INSTDIR one this installer made: the list first, then the marker,
; so that the marker never stands without its list. Those installers wrote the package's files
; and uninstall.exe, all named in the staged list (file-list puts uninstall.exe on it), so the
; list takes the names of that list that stand in the folder and nothing else. A file an older
; layout had and this one lacks is not listed: it is carried over like a file of the user's.
Function AdoptEarlierInstall
  ClearErrors
  FileOpen $R1 "$Stage\${FILES}" r
  ${If} ${Errors}
    DetailPrint "Cannot read the list of files in $Stage."
    Call Fail
  ${EndIf}
  FileOpen $R2 "$INSTDIR\${FILES}" w
  ${If} ${Errors}
    FileClose $R1
    DetailPrint "Cannot write into $INSTDIR; is it read-only?"
    Call Fail
  ${EndIf}
  StrCpy $R4 0
  ${Do}
    ClearErrors
    FileReadUTF16LE $R1 $R3
    ${If} ${Errors}
      ${Break}
    ${EndIf}
    ${Do}
      StrCpy $0 $R3 1 -1
      ${If} $0 == "$\n"
      ${OrIf} $0 == "$\r"
        StrCpy $R3 $R3 -1
      ${Else}
        ${Break}
      ${EndIf}
    ${Loop}
    StrCpy $0 $R3 1 -1
    ${If} $R3 == ""
      ${Continue}
    ${ElseIf} $0 == "\"
      ${IfNot} ${FileExists} "$INSTDIR\$R3*.*"
        ${Continue}
      ${EndIf}
    ${ElseIfNot} ${FileExists} "$INSTDIR\$R3"
      ${Continue}
    ${EndIf}
    FileWriteUTF16LE $R2 "$R3$\r$\n"
    ${If} ${Errors}
      StrCpy $R4 1
    ${EndIf}
  ${Loop}
  FileClose $R1
  FileClose $R2
  ${If} $R4 == 1
    Delete "$INSTDIR\${FILES}"
    DetailPrint "Cannot write into $INSTDIR; is the disk full?"
    Call Fail
  ${EndIf}
  ClearErrors
  FileOpen $R1 "$INSTDIR\${MARKER}" w
  FileWrite $R1 "installed$\r$\n"
  FileClose $R1
  ${If} ${Errors}
    Delete "$INSTDIR\${MARKER}"
    Delete "$INSTDIR\${FILES}"
    DetailPrint "Cannot write into $INSTDIR; is the disk full?"
    Call Fail
  ${EndIf}
  DetailPrint "Took over the earlier install in $INSTDIR."
FunctionEnd

Function RefusedFolderText
  StrCpy $0 "The folder $R0 is not empty and holds no installation of ${PRODUCT}. Choose an empty or new folder; nothing in this one was changed."
FunctionEnd

Function CheckChosenFolder
  StrCpy $R0 "$INSTDIR"
  Call FolderTakesInstall
  ${If} $0 != 1
    Call RefusedFolderText
    MessageBox MB_OK|MB_ICONEXCLAMATION "$0"
    Abort
  ${EndIf}
FunctionEnd

; Reads the marker of the folder $R0 into $0: "installed", "staging", or "" without one.
Function ReadMarker
  StrCpy $0 ""
  ClearErrors
  FileOpen $1 "$R0\${MARKER}" r
  ${IfNot} ${Errors}
    FileRead $1 $0
    FileClose $1
    StrCpy $1 $0 9
    ${If} $1 == "installed"
      StrCpy $0 "installed"
    ${Else}
      StrCpy $0 "staging"
    ${EndIf}
  ${EndIf}
FunctionEnd

Function WriteMarker  ; the state on the stack into the marker of $Stage
  Exch $0
  Push $1
  ClearErrors
  FileOpen $1 "$Stage\${MARKER}" w
  FileWrite $1 "$0$\r$\n"
  FileClose $1
  Pop $1
  Pop $0
FunctionEnd

; A swap that was cut off between its two renames left no program folder, the old one aside and
; the new one staged: finished when the staged folder is complete, else undone.
Function FinishInterruptedSwap
  ${If} ${FileExists} "$INSTDIR\*.*"
    Return
  ${EndIf}
  StrCpy $R0 "$Stage"
  Call ReadMarker
  ${If} $0 == "installed"
    Rename "$Stage" "$INSTDIR"
    DetailPrint "Finished the interrupted update in $INSTDIR."
    Return
  ${EndIf}
  StrCpy $R0 "$Aside"
  Call ReadMarker
  ${If} $0 == "installed"
    Rename "$Aside" "$INSTDIR"
    DetailPrint "Restored the version that an interrupted update had set aside in $INSTDIR."
  ${EndIf}
FunctionEnd

; Clears the way for a folder the installer makes at $R0: what an earlier run left there goes
; (anything else in it into $R5, as RemoveInstalled does); anything else there stops the install.
Function ClearOwnFolder
  ${IfNot} ${FileExists} "$R0\*.*"
    Return
  ${EndIf}
  Call RemoveInstalled
  ${If} ${FileExists} "$R0\*.*"
    DetailPrint "$R0 is in the way and was not made by this installer; move it elsewhere and run the installer again."
    ${IfNot} ${Silent}
    ${AndIf} $Passive != 1
      MessageBox MB_OK|MB_ICONEXCLAMATION "$R0 is in the way and was not made by this installer; move it elsewhere and run the installer again."
    ${EndIf}
    Call Fail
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
  ${If} $StageMade == 1
    StrCpy $R0 "$Stage"
    StrCpy $R5 ""
    Call RemoveInstalled
    RMDir "$Stage"
  ${EndIf}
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
  StrCpy $Aside "$INSTDIR.old"
  SetOutPath "$TEMP"
  Call FinishInterruptedSwap
  !insertmacro TEST_STOP "recovered"

  StrCpy $R0 "$INSTDIR"
  Call FolderTakesInstall
  ${If} $0 != 1
    Call RefusedFolderText
    DetailPrint "$0"
    ${IfNot} ${Silent}
    ${AndIf} $Passive != 1
      MessageBox MB_OK|MB_ICONEXCLAMATION "$0"
    ${EndIf}
    Call Fail
  ${EndIf}
  Call WaitForRunningCopy

  ; Unpack beside the old version: the marker first, so that a run cut off here is tidied later.
  StrCpy $R0 "$Stage"
  StrCpy $R5 ""
  Call ClearOwnFolder
  ClearErrors
  CreateDirectory "$Stage"
  StrCpy $StageMade 1
  Push "staging"
  Call WriteMarker
  SetOutPath "$Stage"
  File "/oname=${FILES}" "${FILE_LIST}"
  File /nonfatal /r "${SOURCE}\*.*"
  WriteUninstaller "$Stage\uninstall.exe"
  FileOpen $0 "$Stage\${VERSION_FILE}" w
  FileWrite $0 "${VERSION}$\n"
  FileClose $0
  ${If} ${Errors}
  ${OrIfNot} ${FileExists} "$Stage\${PROGRAM}"
    DetailPrint "Cannot write the program into $Stage."
    Call Fail
  ${EndIf}
  Push "installed"
  Call WriteMarker
  !insertmacro TEST_STOP "staged"

  ; A copy from before the marker is taken over only now that the new version is ready, so that
  ; a failure before here leaves it exactly as it was.
  StrCpy $R0 "$INSTDIR"
  ${IfNot} ${FileExists} "$INSTDIR\${MARKER}"
    Call IsEarlierInstall
    ${If} $0 == 1
      Call AdoptEarlierInstall
    ${EndIf}
  ${EndIf}

  ; The swap: the old folder aside, the new one in; the old one is kept for going back (what else
  ; it held moves into the new folder), or emptied of what its install wrote when it cannot be.
  ; An earlier kept version goes first: one is kept at most.
  SetOutPath "$TEMP"
  StrCpy $R0 "$Aside"
  StrCpy $R5 "$INSTDIR"
  Call ClearOwnFolder
  ; An install from before the version file: its version is the one registered for this folder.
  ${If} ${FileExists} "$INSTDIR\${MARKER}"
  ${AndIfNot} ${FileExists} "$INSTDIR\${VERSION_FILE}"
    ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ReadRegStr $1 HKCU "${UNINSTALL_KEY}" "DisplayVersion"
    ${If} $0 == $INSTDIR
    ${AndIf} $1 != ""
      FileOpen $0 "$INSTDIR\${VERSION_FILE}" w
      FileWrite $0 "$1$\n"
      FileClose $0
    ${EndIf}
  ${EndIf}
  RMDir "$INSTDIR"  ; an empty folder, with or without the marker, needs no setting aside
  ${If} ${FileExists} "$INSTDIR\*.*"
    ClearErrors
    Rename "$INSTDIR" "$Aside"
    ${If} ${Errors}
      DetailPrint "Cannot move the old version aside; is a file in $INSTDIR open?"
      Call Fail
    ${EndIf}
  ${EndIf}
  !insertmacro TEST_STOP "aside"
  ClearErrors
  Rename "$Stage" "$INSTDIR"
  ${If} ${Errors}
    Rename "$Aside" "$INSTDIR"
    DetailPrint "Cannot move the new version into $INSTDIR."
    Call Fail
  ${EndIf}
  StrCpy $StageMade 0
  !insertmacro TEST_STOP "swapped"
  StrCpy $R0 "$Aside"
  StrCpy $R5 "$INSTDIR"
  Call IsKeptVersion
  ${If} $0 == 1
    Call MoveUnlisted
    DetailPrint "Kept the version replaced in $Aside until the new one has started."
  ${Else}
    Call RemoveInstalled
  ${EndIf}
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

Var UnMode

Function un.onInit
  SetShellVarContext current
  ${un.GetParameters} $0
  ClearErrors
  ${un.GetOptions} $0 "/GO-BACK" $1
  ${IfNot} ${Errors}
    StrCpy $UnMode "go-back"
  ${EndIf}
  ClearErrors
  ${un.GetOptions} $0 "/REMOVE-PREVIOUS" $1
  ${IfNot} ${Errors}
    StrCpy $UnMode "remove-previous"
  ${EndIf}
FunctionEnd

; Writes the state on the stack into the marker of the folder $R0.
Function un.WriteMarkerOf
  Exch $0
  Push $1
  ClearErrors
  FileOpen $1 "$R0\${MARKER}" w
  FileWrite $1 "$0$\r$\n"
  FileClose $1
  Pop $1
  Pop $0
FunctionEnd

; The version that did not start ends when the program has asked for going back: waits until its
; orivane.exe can be opened for writing (Windows refuses that while it runs), at most a minute.
Function un.WaitForProgramToEnd
  ${IfNot} ${FileExists} "$INSTDIR\${PROGRAM}"
    Return
  ${EndIf}
  StrCpy $1 0
  ${Do}
    ClearErrors
    FileOpen $0 "$INSTDIR\${PROGRAM}" a
    ${IfNot} ${Errors}
      FileClose $0
      Return
    ${EndIf}
    IntOp $1 $1 + 1
    ${If} $1 > 120
      Return
    ${EndIf}
    Sleep 500
  ${Loop}
FunctionEnd

; Ends a step of the program's that could not be done; the version in the folder is started again
; when going back was asked, so that the user is not left without the program.
Function un.EndUndone
  ${If} $UnMode == "go-back"
  ${AndIf} ${FileExists} "$INSTDIR\${PROGRAM}"
    Exec '"$INSTDIR\${PROGRAM}"'
  ${EndIf}
  SetErrorLevel 1
  Quit
FunctionEnd

; The kept version <folder>.old comes back: the version in the folder goes to <folder>.new, marked
; as not complete (so that a run cut off here is undone by the next installer, which then restores
; the kept one), the kept one comes in, and the other is removed by its list (what else it held
; moves into the restored folder). Then the restored version starts.
Function un.GoBack
  StrCpy $Aside "$INSTDIR.old"
  StrCpy $Stage "$INSTDIR.new"
  StrCpy $R0 "$Aside"
  Call un.IsKeptVersion
  ${If} $0 != 1
  ${OrIfNot} ${FileExists} "$INSTDIR\${MARKER}"
    Call un.EndUndone
  ${EndIf}
  Call un.WaitForProgramToEnd
  ${If} ${FileExists} "$Stage\*.*"
    StrCpy $R0 "$Stage"
    StrCpy $R5 "$INSTDIR"
    Call un.RemoveInstalled
    ${If} ${FileExists} "$Stage\*.*"
      Call un.EndUndone
    ${EndIf}
  ${EndIf}
  StrCpy $R0 "$INSTDIR"
  Push "staging"
  Call un.WriteMarkerOf
  ClearErrors
  Rename "$INSTDIR" "$Stage"
  ${If} ${Errors}
    Push "installed"
    Call un.WriteMarkerOf
    Call un.EndUndone
  ${EndIf}
  ClearErrors
  Rename "$Aside" "$INSTDIR"
  ${If} ${Errors}
    Rename "$Stage" "$INSTDIR"
    StrCpy $R0 "$INSTDIR"
    Push "installed"
    Call un.WriteMarkerOf
    Call un.EndUndone
  ${EndIf}
  StrCpy $R0 "$Stage"
  StrCpy $R5 "$INSTDIR"
  Call un.RemoveInstalled
  ClearErrors
  FileOpen $0 "$INSTDIR\${VERSION_FILE}" r
  FileRead $0 $1
  FileClose $0
  ${IfNot} ${Errors}
    ${Do}
      StrCpy $2 $1 1 -1
      ${If} $2 == "$\n"
      ${OrIf} $2 == "$\r"
        StrCpy $1 $1 -1
      ${Else}
        ${Break}
      ${EndIf}
    ${Loop}
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "$1"
  ${EndIf}
  Exec '"$INSTDIR\${PROGRAM}"'
FunctionEnd

Section "Uninstall"
  ${If} $UnMode == "go-back"
    SetOutPath "$TEMP"
    Call un.GoBack
    Return
  ${EndIf}
  ${If} $UnMode == "remove-previous"
    ; The new version has started: the kept one goes, by its list.
    SetOutPath "$TEMP"
    StrCpy $R0 "$INSTDIR.old"
    Call un.IsKeptVersion
    ${If} $0 == 1
    ${AndIf} ${FileExists} "$INSTDIR\${MARKER}"
      StrCpy $R5 "$INSTDIR"
      Call un.RemoveInstalled
    ${EndIf}
    Return
  ${EndIf}
  ; The files the install wrote, by its list; the folder only when that leaves it empty. The
  ; user's data, and anything else in the folder, stays.
  SetOutPath "$TEMP"
  StrCpy $R0 "$INSTDIR"
  StrCpy $R5 ""
  Call un.RemoveInstalled
  ${If} $R4 == 1
    DetailPrint "Some files of ${PRODUCT} in $INSTDIR are in use. Close ${PRODUCT} and uninstall again."
    ${IfNot} ${Silent}
      MessageBox MB_OK|MB_ICONEXCLAMATION "Some files of ${PRODUCT} in $INSTDIR are in use. Close ${PRODUCT} and uninstall again."
    ${EndIf}
    SetErrorLevel 1
    Quit
  ${EndIf}
  ; A version still kept for going back goes too (what else it holds stays).
  StrCpy $R0 "$INSTDIR.old"
  StrCpy $R5 ""
  Call un.RemoveInstalled
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "${REGISTRY}"
SectionEnd
