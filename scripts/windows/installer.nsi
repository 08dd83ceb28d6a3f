; The Windows installer: a per-user install (no administrator prompt) into
; %LOCALAPPDATA%\Programs\Ostrel with a Start menu shortcut, the Run value and an uninstaller.
; Built by scripts/package-windows.sh:
;   makensis -DVERSION=1.5.13 -DBUNDLE=<bundle folder> -DICON=<icon> -DOUTFILE=<setup.exe> installer.nsi
; `setup.exe /S` installs silently; `/S /UPDATE /D=<folder>` is the updater's hand-over: it waits
; for the running program and its bridge to end, replaces the files and starts the new program.
; Otherwise a running copy is asked to end first, the files go in all or nothing, and an install
; with a window ends by starting the program.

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

Section "Install"
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/UPDATE" $R1
  ${If} ${Errors}
    StrCpy $R2 0
  ${Else}
    StrCpy $R2 1
  ${EndIf}

  ; The updater's hand-over keeps its own steps; any other install asks a running copy to end
  ; and puts the files in all or nothing.
  ${If} $R2 == 1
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
  ${Else}
    Call AskRunningCopyToQuit
    ${If} $0 != 1
      Abort
    ${EndIf}
    Call InstallFilesAllOrNothing
  ${EndIf}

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

  ${If} $R2 == 1
    Exec '"$INSTDIR\${EXE}"'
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
  ${AndIf} $R2 != 1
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
  RMDir "$INSTDIR\bridge"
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
SectionEnd
