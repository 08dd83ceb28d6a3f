#pragma once
// The arguments the program is started again with after an update's restart: its window comes
// back exactly as the owner had it when the restart came. "--autostart" is what keeps a start
// hidden, so it goes when the window was shown (the owner pressed "Instalar y reiniciar") and
// comes when it was hidden (a night update of a program in the tray), whatever the running
// copy was started with. Windows' installer hand-over takes the same arguments.

#include <string>
#include <vector>

#include "shell/app.hpp"

namespace ostrel {

// `args` with "--autostart" dropped when the window is shown, and added (once) when it is not;
// the program path and every other argument stay as they are.
std::vector<std::string> relaunch_arguments(const std::vector<std::string>& args, bool window_shown);

// The same for the running program and its main window now; on the user-interface thread.
std::vector<std::string> relaunch_arguments_now(shell::AppHandle& app);

}  // namespace ostrel
