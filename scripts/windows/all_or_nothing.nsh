; Putting the program's files in place all or nothing. Every file already there is first moved
; aside to "<name>.anterior" (a rename in the same folder either happens or not), then the new
; files are written under fresh names. If any step fails, the new files are removed and the old
; ones moved back, so the folder holds either the whole old version or the whole new one.
;
; The including script lists its files in a macro OUR_FILES that inserts `${action} <path>` for
; each, and writes them between FILES_MOVE_ASIDE and FILES_KEEP with SetOverwrite try, so that a
; file that cannot be written sets the error flag instead of being skipped.

!include "LogicLib.nsh"

; 0: nothing moved; 1: moving the old files aside; 2: writing the new ones; 3: done.
Var FilesPhase

!macro FILE_DROP_BACKUP target
  ${If} ${FileExists} "${target}.anterior"
    Delete "${target}.anterior"
  ${EndIf}
!macroend

!macro FILE_MOVE_ASIDE target
  ${IfNot} ${Errors}
  ${AndIf} ${FileExists} "${target}"
    Rename "${target}" "${target}.anterior"
  ${EndIf}
!macroend

; While moving aside, a file without a backup was either not there or not moved yet: it stays.
; Once writing has begun, every old file has its backup, so one without is new and goes.
!macro FILE_PUT_BACK target
  ${If} ${FileExists} "${target}.anterior"
    Delete "${target}"
    Rename "${target}.anterior" "${target}"
  ${ElseIf} $FilesPhase == 2
    Delete "${target}"
  ${EndIf}
!macroend

; Leftovers of an install that was cut off go first: a rename onto an existing name fails.
!macro FILES_MOVE_ASIDE
  !insertmacro OUR_FILES FILE_DROP_BACKUP
  ClearErrors
  StrCpy $FilesPhase 1
  !insertmacro OUR_FILES FILE_MOVE_ASIDE
  ${IfNot} ${Errors}
    StrCpy $FilesPhase 2
  ${EndIf}
!macroend

!macro FILES_KEEP
  StrCpy $FilesPhase 3
  !insertmacro OUR_FILES FILE_DROP_BACKUP
!macroend

; Also called from .onInstFailed: a write that fails hard (a full disk) ends the section at once.
Function PutBackOldFiles
  ${If} $FilesPhase == 1
  ${OrIf} $FilesPhase == 2
    !insertmacro OUR_FILES FILE_PUT_BACK
    StrCpy $FilesPhase 0
    ; A first install leaves no empty folders behind.
    RMDir "$INSTDIR\bridge"
    RMDir "$INSTDIR"
  ${EndIf}
FunctionEnd
