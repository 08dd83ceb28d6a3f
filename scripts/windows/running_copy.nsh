; Asking a running copy of the program to end before its files are touched, for the installer and
; the uninstaller alike (the uninstaller's copy carries the "un." prefix).
;
; The program's hidden top-level window takes WM_CLOSE as its "Salir": it stops its bridge and
; ends. The copy has ended once that window is gone and neither the program nor the bridge file
; is held open by a running process any more.
;
; Needs, defined by the including script: HOST_WINDOW_CLASS, EXE, BRIDGE, TEXT_STILL_RUNNING.

!include "LogicLib.nsh"
!include "WinMessages.nsh"

; In quarter seconds: the owner is asked after a short while; with nobody to ask, the wait is
; longer and then the install fails.
!define RUNNING_COPY_PATIENCE 40
!define RUNNING_COPY_PATIENCE_SILENT 240

!macro RUNNING_COPY_FUNCTIONS un
; $0 = 1 when the running copy has ended (or none was running), 0 when it still runs and the
; owner chose Cancel or, in silent mode, the longer wait ran out.
Function ${un}AskRunningCopyToQuit
  Push $1
  Push $2
  Push $3
  ${If} ${Silent}
    StrCpy $2 ${RUNNING_COPY_PATIENCE_SILENT}
  ${Else}
    StrCpy $2 ${RUNNING_COPY_PATIENCE}
  ${EndIf}
  StrCpy $1 0
  ${Do}
    ; Asked again every second: a copy that was only starting may have its window by now.
    IntOp $3 $1 % 4
    ${If} $3 == 0
      FindWindow $3 "${HOST_WINDOW_CLASS}"
      ${If} $3 <> 0
        SendMessage $3 ${WM_CLOSE} 0 0 /TIMEOUT=2000
      ${EndIf}
    ${EndIf}
    Call ${un}RunningCopyHasEnded
    ${If} $0 == 1
      ${Break}
    ${EndIf}
    IntOp $1 $1 + 1
    ${If} $1 >= $2
      ${If} ${Silent}
        ${Break}
      ${EndIf}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${TEXT_STILL_RUNNING}" IDRETRY again
      ${Break}
      again:
      StrCpy $1 0
    ${EndIf}
    Sleep 250
  ${Loop}
  Pop $3
  Pop $2
  Pop $1
FunctionEnd

; $0 = 1 when no window of a running copy is left and both files can be opened for writing.
Function ${un}RunningCopyHasEnded
  Push $1
  StrCpy $0 0
  FindWindow $1 "${HOST_WINDOW_CLASS}"
  ${If} $1 == 0
    StrCpy $0 1
    !insertmacro RUNNING_COPY_WRITABLE "$INSTDIR\${EXE}"
    !insertmacro RUNNING_COPY_WRITABLE "$INSTDIR\${BRIDGE}"
  ${EndIf}
  Pop $1
FunctionEnd
!macroend

; Sets $0 to 0 when the file is there and cannot be opened for writing (a running process holds it).
!macro RUNNING_COPY_WRITABLE path
  ${If} ${FileExists} "${path}"
    ClearErrors
    FileOpen $1 "${path}" a
    ${If} ${Errors}
      StrCpy $0 0
    ${Else}
      FileClose $1
    ${EndIf}
  ${EndIf}
!macroend

!insertmacro RUNNING_COPY_FUNCTIONS ""
!insertmacro RUNNING_COPY_FUNCTIONS "un."
