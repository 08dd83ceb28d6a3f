#pragma once
// What the program does with its windows' events: a close only hides the window, so the
// program and the bridge service go on in the tray; on a desktop that shows no tray icon it
// minimizes the window instead.

#include "shell/app.hpp"
#include "shell/events.hpp"
#include "shell/platform.hpp"

namespace ostrel {

void on_window_event(shell::AppHandle& app, shell::Window& window, shell::WindowEvent& event);

}  // namespace ostrel
