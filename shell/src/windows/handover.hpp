#pragma once
// Between the installer hand-over and the restart: once an installer has been started to
// replace this program, it starts the new program itself, so a restart must not start the old
// one (the installer would then wait for it for ever). An installer that has ended already
// (refused, or failed before it could wait) starts nothing: the restart is this program's again.

#include <windows.h>

#include "windows/handle.hpp"

namespace shell::win {

// Keeps the installer's process handle.
void note_installer_started(Handle process);
// True while that installer runs.
bool installer_started();

}  // namespace shell::win
