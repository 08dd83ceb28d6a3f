/*
 * Tells a login start by its flag and brings the main window forward, for setup and for a second
 * copy's hand-over.
 */
#include "main_window.hpp"

#include <algorithm>

#include "config.hpp"

namespace ostrel {

bool started_at_login(const std::vector<std::string>& args) {
  return std::any_of(args.begin(), args.end(), [](const std::string& a) { return a == kAutostartFlag; });
}

void show_main_window(shell::AppHandle& app) {
  auto window = app.get_window(kMainWindow);
  // With no window named "main" there is nothing to show.
  if (!window) return;
  (void)window->show();
  (void)window->unminimize();
  (void)window->set_focus();
}

}  // namespace ostrel
