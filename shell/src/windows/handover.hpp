#pragma once
// Between the installer hand-over and the restart: once an installer has been started to
// replace this program, it starts the new program itself, so a restart must not start the old
// one (the installer would then wait for it for ever).

namespace shell::win {

void note_installer_started();
bool installer_started();

}  // namespace shell::win
