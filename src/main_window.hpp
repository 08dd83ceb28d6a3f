#pragma once
#include <string>
#include <vector>

#include "shell/app.hpp"

namespace ostrel {

// True when any argument, the program path included, is exactly "--autostart".
bool started_at_login(const std::vector<std::string>& args);

// Shows, restores and focuses the window "main"; each step is tried whatever the one before
// gave, and errors are ignored.
void show_main_window(shell::AppHandle& app);

}  // namespace ostrel
