; The Windows installer: a per-user install (no administrator prompt) into
; %LOCALAPPDATA%\Programs\Ostrel with a Start menu shortcut, the Run value and an uninstaller.
; Built by scripts/package-windows.sh:
;   makensis -DVERSION=1.5.13 -DBUNDLE=<bundle folder> -DICON=<icon> -DOUTFILE=<setup.exe> installer.nsi
; `setup.exe /S` installs silently; `/S /UPDATE [/ARGS=<hex>] /D=<folder>` is the updater's
; hand-over (see the update mode below). One installer runs at a time.

Unicode true
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma
ManifestDPIAware true

!include "FileFunc.nsh"
!include "LogicLib.nsh"

!define PRODUCT "Ostrel"
!define EXE "ostrel-desktop.exe"
!define BRIDGE "bridge\ostrel-bridge.exe"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define LOADER "WebView2Loader.dll"
; The WebView2 runtime's update client records its version here, per machine or per user.
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_DOWNLOAD "https://go.microsoft.com/fwlink/p/?LinkId=2124703"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
ShowInstDetails nevershow

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "© ${PRODUCT}"

Page directory
Page instfiles
UninstPage instfiles

; Waits until the file can be written: the program (or its bridge) that runs it has ended.
!macro WaitWritable path
  StrCpy $1 0
  ${Do}
    ${IfNot} ${FileExists} "${path}"
      ${Break}
    ${EndIf}
    ClearErrors
    FileOpen $0 "${path}" a
    ${IfNot} ${Errors}
      FileClose $0
      ${Break}
    ${EndIf}
    IntOp $1 $1 + 1
    ${If} $1 > 240
      SetErrorLevel 3
      Quit
    ${EndIf}
    Sleep 250
  ${Loop}
!macroend

Var UpdateMode

Function .onInit
  Call RefuseSecondInstaller
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/UPDATE" $R1
  ${If} ${Errors}
    StrCpy $UpdateMode 0
  ${Else}
    StrCpy $UpdateMode 1
  ${EndIf}
FunctionEnd

Section "Install"
  ${If} $UpdateMode == 1
    Call Update
    Return
  ${EndIf}

  !insertmacro WaitWritable "$INSTDIR\${EXE}"
  !insertmacro WaitWritable "$INSTDIR\${BRIDGE}"

  SetOutPath "$INSTDIR"
  File "${BUNDLE}\${EXE}"
  !if /FileExists "${BUNDLE}\${LOADER}"
    File "${BUNDLE}\${LOADER}"
  !endif
  SetOutPath "$INSTDIR\bridge"
  File "${BUNDLE}\${BRIDGE}"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${EXE}"
  WriteRegStr HKCU "${RUN_KEY}" "${PRODUCT}" '"$INSTDIR\${EXE}" --autostart'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1

  ; Without the runtime the program cannot show its window: the owner is told before trying.
  ReadRegStr $R3 HKLM "SOFTWARE\WOW6432Node\${WEBVIEW2_CLIENT}" "pv"
  ${If} $R3 == ""
  ${OrIf} $R3 == "0.0.0.0"
    ReadRegStr $R3 HKCU "Software\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $R3 == ""
  ${OrIf} $R3 == "0.0.0.0"
    MessageBox MB_OK|MB_ICONEXCLAMATION "Falta el componente WebView2 de Microsoft, que ${PRODUCT} necesita para \
      mostrar su ventana. Instálalo desde ${WEBVIEW2_DOWNLOAD} y después abre ${PRODUCT}." /SD IDOK
  ${EndIf}
SectionEnd

; The folder goes last, so that once it is gone the uninstall is complete.
Section "Uninstall"
  !insertmacro WaitWritable "$INSTDIR\${EXE}"
  !insertmacro WaitWritable "$INSTDIR\${BRIDGE}"
  DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\${EXE}"
  Delete "$INSTDIR\${LOADER}"
  Delete "$INSTDIR\${BRIDGE}"
  RMDir "$INSTDIR\bridge"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  RMDir /r "$INSTDIR.previous"
SectionEnd

; ---- One installer at a time ----

; A second installer would find the folder half moved by the first. The mutex is held until this
; installer ends.
Function RefuseSecondInstaller
  System::Call 'kernel32::CreateMutexW(p 0, i 0, w "Local\${PRODUCT}.setup") p .r0 ?e'
  Pop $1
  ${If} $1 = 183 ; ERROR_ALREADY_EXISTS
    MessageBox MB_OK|MB_ICONEXCLAMATION "Ya se está instalando ${PRODUCT}. Espera a que termine." /SD IDOK
    SetErrorLevel 6
    Quit
  ${EndIf}
FunctionEnd

; ---- Update mode ----
; Started by the program, which then ends. From here on this installer alone can leave a program
; running, so every way out starts one: the new program once it has passed its self-check and
; its folder is in place, or else the old one, with the arguments the old one handed over. The
; new files go to a staging folder first; the folder they replace is kept until the new program
; has started (the program removes it then).
; Error levels: 2 self-check failed, 3 the old program did not end, 4 a file could not be
; written, 5 the folders could not be swapped.

!define STAGING "$INSTDIR.staging"
!define PREVIOUS "$INSTDIR.previous"
!define SELF_CHECK_MS 30000

Var Relaunch
Var UpdateStatus

; /ARGS= holds the program's arguments (its path left out) as a command-line tail, four hex
; digits per UTF-16 unit: NSIS splits its options at " /" and knows no quoting.
Function ReadRelaunch
  StrCpy $Relaunch ""
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/ARGS=" $R1
  ${If} ${Errors}
    Return
  ${EndIf}
  StrCpy $R3 0
  ${Do}
    StrCpy $R4 $R1 4 $R3
    StrLen $R5 $R4
    ${If} $R5 < 4
      ${Break}
    ${EndIf}
    IntFmt $R4 "%c" "0x$R4"
    StrCpy $Relaunch "$Relaunch$R4"
    IntOp $R3 $R3 + 4
  ${Loop}
  ${If} $Relaunch != ""
    StrCpy $Relaunch " $Relaunch"
  ${EndIf}
FunctionEnd

Function StartInstalled
  SetOutPath "$INSTDIR"
  Exec '"$INSTDIR\${EXE}"$Relaunch'
FunctionEnd

; Removes a folder; a program just ended or stopped may hold its file a moment longer.
!macro UpdateClear folder
  StrCpy $2 0
  ${Do}
    RMDir /r "${folder}"
    ${IfNot} ${FileExists} "${folder}\*.*"
    ${OrIf} $2 >= 20
      ${Break}
    ${EndIf}
    IntOp $2 $2 + 1
    Sleep 250
  ${Loop}
!macroend

; Nothing of the new version is in place: the old program starts again, and the installer ends
; with $UpdateStatus.
Function UpdateFailed
  SetOutPath "$TEMP"
  !insertmacro UpdateClear "${STAGING}"
  Call StartInstalled
  SetErrorLevel $UpdateStatus
  Quit
FunctionEnd

; Waits until the file can be written: the program (or its bridge) that runs it has ended.
!macro UpdateWaitWritable path
  StrCpy $1 0
  ${Do}
    ${IfNot} ${FileExists} "${path}"
      ${Break}
    ${EndIf}
    ClearErrors
    FileOpen $0 "${path}" a
    ${IfNot} ${Errors}
      FileClose $0
      ${Break}
    ${EndIf}
    IntOp $1 $1 + 1
    ${If} $1 > 240
      Call UpdateWaitedInVain
    ${EndIf}
    Sleep 250
  ${Loop}
!macroend

; The old program's file still cannot be written: it still runs, and a second copy would only
; bring its window up. When only its bridge was left behind, the old program starts again and
; stops that bridge itself.
Function UpdateWaitedInVain
  SetOutPath "$TEMP"
  ClearErrors
  FileOpen $0 "$INSTDIR\${EXE}" a
  ${IfNot} ${Errors}
    FileClose $0
    Call StartInstalled
  ${EndIf}
  SetErrorLevel 3
  Quit
FunctionEnd

; Moves a folder; a virus scanner may still be reading a file just written or run, so a refused
; move is tried again for a few seconds. Sets the error flag when it never worked.
!macro UpdateMove from to
  StrCpy $2 0
  ${Do}
    ClearErrors
    Rename "${from}" "${to}"
    ${IfNot} ${Errors}
      ${Break}
    ${EndIf}
    IntOp $2 $2 + 1
    ${If} $2 >= 20
      ${Break}
    ${EndIf}
    Sleep 250
  ${Loop}
!macroend

Function Update
  Call ReadRelaunch
  !insertmacro UpdateWaitWritable "$INSTDIR\${EXE}"
  !insertmacro UpdateWaitWritable "$INSTDIR\${BRIDGE}"

  ; A silent install would skip a file it cannot write: every write is checked here.
  StrCpy $UpdateStatus 4
  SetOutPath "$TEMP"
  !insertmacro UpdateClear "${STAGING}"
  ${If} ${FileExists} "${STAGING}\*.*"
    Call UpdateFailed
  ${EndIf}
  ClearErrors
  SetOutPath "${STAGING}"
  File "${BUNDLE}\${EXE}"
  !if /FileExists "${BUNDLE}\${LOADER}"
    File "${BUNDLE}\${LOADER}"
  !endif
  SetOutPath "${STAGING}\bridge"
  File "${BUNDLE}\${BRIDGE}"
  WriteUninstaller "${STAGING}\uninstall.exe"
  ${If} ${Errors}
    Call UpdateFailed
  ${EndIf}

  ; The new program must load what it needs and end by itself.
  StrCpy $UpdateStatus 2
  SetOutPath "${STAGING}"
  nsExec::Exec /TIMEOUT=${SELF_CHECK_MS} '"${STAGING}\${EXE}" --self-check'
  Pop $0
  ${If} $0 != 0
    Call UpdateFailed
  ${EndIf}

  ; A folder that is the installer's current one cannot move.
  StrCpy $UpdateStatus 5
  SetOutPath "$TEMP"
  RMDir /r "${PREVIOUS}"
  !insertmacro UpdateMove "$INSTDIR" "${PREVIOUS}"
  ${If} ${Errors}
    Call UpdateFailed
  ${EndIf}
  !insertmacro UpdateMove "${STAGING}" "$INSTDIR"
  ${If} ${Errors}
    !insertmacro UpdateMove "${PREVIOUS}" "$INSTDIR"
    Call UpdateFailed
  ${EndIf}

  SetOutPath "$INSTDIR"
  ClearErrors
  Exec '"$INSTDIR\${EXE}"$Relaunch'
  ${If} ${Errors}
    ; The new program cannot even be started: the old folder goes back.
    SetOutPath "$TEMP"
    !insertmacro UpdateMove "$INSTDIR" "${STAGING}"
    !insertmacro UpdateMove "${PREVIOUS}" "$INSTDIR"
    Call UpdateFailed
  ${EndIf}
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "DisplayName"
  ${If} $0 != ""
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  ${EndIf}
FunctionEnd
