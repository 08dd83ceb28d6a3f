#include "window_events.hpp"

#include "tray.hpp"

namespace ostrel {

void on_window_event(shell::AppHandle& app, shell::Window& window, shell::WindowEvent& event) {
  if (event.kind != shell::WindowEventKind::CloseRequested) return;
  event.prevent_close();
  // Hidden, the window comes back only through the tray icon; the close stays prevented even
  // if hiding or minimizing fails.
  if (tray_icon_shown(app)) {
    (void)window.hide();
  } else {
    minimize_for_lack_of_tray(app, window);
  }
}

}  // namespace ostrel
