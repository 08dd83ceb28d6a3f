; The Windows installer: a per-user install (no administrator prompt) into
; %LOCALAPPDATA%\Programs\Ostrel with a Start menu shortcut, the Run value and an uninstaller.
; Built by scripts/package-windows.sh:
;   makensis -DVERSION=1.5.13 -DBUNDLE=<bundle folder> -DICON=<icon> -DOUTFILE=<setup.exe> installer.nsi
; `setup.exe /S` installs silently; `/S /UPDATE [/ARGS=<hex>] /D=<folder>` is the updater's
; hand-over (see the update mode below). Otherwise a running copy is asked to end first, the files
; go in all or nothing, and an install with a window ends by starting the program. One installer
; runs at a time.

Unicode true
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma
ManifestDPIAware true
; Signed before it is embedded, so that the uninstaller the installer writes carries the signature.
!ifdef AUTHENTICODE
  !uninstfinalize '"${AUTHENTICODE}" "%1"' = 0
!endif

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
; The program's application id: its data folder under %LOCALAPPDATA% and the class of its hidden
; window, which takes WM_CLOSE as "Salir".
!define APP_ID "io.ostrel.bridge"
!define HOST_WINDOW_CLASS "${APP_ID}.host"
; An update's new files before the swap, and the folder it replaced until the new program runs.
!define STAGING "$INSTDIR.staging"
!define PREVIOUS "$INSTDIR.previous"

; What the installer and the uninstaller tell the owner.
!define TEXT_STILL_RUNNING "${PRODUCT} sigue abierto y no se ha podido cerrar. Ciérralo con Salir en su icono, \
  junto al reloj, y pulsa Reintentar. Con Cancelar todo se queda como estaba."
!define TEXT_WRITE_FAILED "No se han podido copiar los archivos de ${PRODUCT} en $INSTDIR, así que todo se ha \
  quedado como estaba. Comprueba que hay espacio libre en el disco y vuelve a intentarlo."

!include "${__FILEDIR__}/running_copy.nsh"

; The files an install puts in the folder, for all_or_nothing.nsh.
!macro OUR_FILES action
  !insertmacro ${action} "$INSTDIR\${EXE}"
  !if /FileExists "${BUNDLE}\${LOADER}"
    !insertmacro ${action} "$INSTDIR\${LOADER}"
  !endif
  !insertmacro ${action} "$INSTDIR\${BRIDGE}"
  !insertmacro ${action} "$INSTDIR\uninstall.exe"
!macroend
!include "${__FILEDIR__}/all_or_nothing.nsh"

; Whether the WebView2 runtime was found: without it, starting the program would only fail again.
Var WebView2Found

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

  ; Any other install asks a running copy to end and puts the files in all or nothing.
  Call AskRunningCopyToQuit
  ${If} $0 != 1
    Abort
  ${EndIf}
  Call InstallFilesAllOrNothing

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
  StrCpy $WebView2Found 1
  ${If} $R3 == ""
  ${OrIf} $R3 == "0.0.0.0"
    StrCpy $WebView2Found 0
    MessageBox MB_OK|MB_ICONEXCLAMATION "Falta el componente WebView2 de Microsoft, que ${PRODUCT} necesita para \
      mostrar su ventana. Instálalo desde ${WEBVIEW2_DOWNLOAD} y después abre ${PRODUCT}." /SD IDOK
  ${EndIf}
SectionEnd

; The files of an install that is not the updater's hand-over; on failure the old ones are back.
Function InstallFilesAllOrNothing
  SetOverwrite try
  SetOutPath "$INSTDIR"
  CreateDirectory "$INSTDIR\bridge"
  !insertmacro FILES_MOVE_ASIDE
  ${IfNot} ${Errors}
    File "/oname=$INSTDIR\${EXE}" "${BUNDLE}\${EXE}"
  ${EndIf}
  !if /FileExists "${BUNDLE}\${LOADER}"
    ${IfNot} ${Errors}
      File "/oname=$INSTDIR\${LOADER}" "${BUNDLE}\${LOADER}"
    ${EndIf}
  !endif
  ${IfNot} ${Errors}
    File "/oname=$INSTDIR\${BRIDGE}" "${BUNDLE}\${BRIDGE}"
  ${EndIf}
  ${IfNot} ${Errors}
    WriteUninstaller "$INSTDIR\uninstall.exe"
  ${EndIf}
  ${If} ${Errors}
    Call PutBackOldFiles
    MessageBox MB_OK|MB_ICONSTOP "${TEXT_WRITE_FAILED}" /SD IDOK
    Abort
  ${EndIf}
  !insertmacro FILES_KEEP
  SetOverwrite on
FunctionEnd

Function .onInstFailed
  Call PutBackOldFiles
FunctionEnd

; An install the owner watched ends with the program running, as the owner who ran it.
Function .onInstSuccess
  ${IfNot} ${Silent}
  ${AndIf} $UpdateMode != 1
  ${AndIf} $WebView2Found == 1
    Exec '"$INSTDIR\${EXE}"'
  ${EndIf}
FunctionEnd

; The folder goes last, so that once it is gone the uninstall is complete. The data folder holds
; what the program and its web view kept; a running copy ends before anything goes.
Section "Uninstall"
  Call un.AskRunningCopyToQuit
  ${If} $0 != 1
    Abort
  ${EndIf}
  DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\${EXE}"
  Delete "$INSTDIR\${LOADER}"
  Delete "$INSTDIR\${BRIDGE}"
  Delete "$INSTDIR\uninstall.exe"
  ; Backups an install left when it was cut off.
  Delete "$INSTDIR\*.anterior"
  Delete "$INSTDIR\bridge\*.anterior"
  RMDir "$INSTDIR\bridge"
  ; The web view's own processes may hold its files a moment after the program has ended.
  StrCpy $1 0
  ${Do}
    RMDir /r "$LOCALAPPDATA\${APP_ID}"
    IntOp $1 $1 + 1
    ${If} $1 >= 20
    ${OrIfNot} ${FileExists} "$LOCALAPPDATA\${APP_ID}\*.*"
      ${Break}
    ${EndIf}
    Sleep 500
  ${Loop}
  RMDir "$INSTDIR"
  RMDir /r "${PREVIOUS}"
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

  ClearErrors
  Call StartInstalled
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
