#pragma once
// Makes sure a login starts the program (with "--autostart"); there is no setting to leave it
// off, so a registration removed from outside is made again at the next start.

#include "shell/app.hpp"

namespace ostrel {

inline constexpr const char* kAutostartFailedLog = "[ostrel] failed to enable autostart: ";

// Failures are logged in one line; the start goes on.
void ensure_start_at_login(shell::AppHandle& app);

}  // namespace ostrel
