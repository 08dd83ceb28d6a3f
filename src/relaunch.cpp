/*
 * Builds a restart's arguments from the running ones and whether the main window is shown now.
 */
#include "relaunch.hpp"

#include "config.hpp"

namespace ostrel {

std::vector<std::string> relaunch_arguments(const std::vector<std::string>& args, bool window_shown) {
  if (args.empty()) return args;  // not even the program's name: nothing to go by
  std::vector<std::string> out;
  bool hidden = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Index 0, the program path, is never dropped nor counted as the flag.
    if (i > 0 && args[i] == kAutostartFlag) {
      if (window_shown) continue;
      hidden = true;
    }
    out.push_back(args[i]);
  }
  // Hidden window: {prog} becomes {prog, --autostart}; a flag already there stays and none is
  // added.
  if (!window_shown && !hidden) out.push_back(kAutostartFlag);
  return out;
}

std::vector<std::string> relaunch_arguments_now(shell::AppHandle& app) {
  auto window = app.get_window(kMainWindow);
  return relaunch_arguments(app.args(), window && window->is_shown());
}

}  // namespace ostrel
