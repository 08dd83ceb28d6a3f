#include "linux/activation.hpp"

#include <gdk/gdk.h>
#include <gdk/gdkwayland.h>

namespace shell::os {

void use_activation_token(const std::string& token) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_WAYLAND_DISPLAY(display)) return;
  if (token.empty() || !g_utf8_validate(token.c_str(), static_cast<gssize>(token.size()), nullptr)) return;
  // GTK hands the display's startup id to the compositor when it next maps or focuses a window.
  gdk_wayland_display_set_startup_notification_id(display, token.c_str());
}

}  // namespace shell::os
