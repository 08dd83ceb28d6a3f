#include "window_events.hpp"

namespace ostrel {

void on_window_event(shell::AppHandle&, shell::Window& window, shell::WindowEvent& event) {
  if (event.kind != shell::WindowEventKind::CloseRequested) return;
  event.prevent_close();
  (void)window.hide();  // the close stays prevented even if hiding fails
}

}  // namespace ostrel
