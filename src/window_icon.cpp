#include "window_icon.hpp"

#include "tray_icons.hpp"

namespace ostrel {

// The application's own picture as the tray has it, at its smallest.
shell::Image default_window_icon() {
  auto sizes = plain_tray_icon();
  if (sizes.empty()) return {};
  return std::move(sizes.front());
}

}  // namespace ostrel
