#pragma once
// The legacy tray icon (XEmbed, GtkStatusIcon) with the tray's GtkMenu. It needs a display, and
// serves while no StatusNotifierWatcher is on the session bus.

#include <memory>

#include "linux/tray.hpp"
#include "linux/tray_menu.hpp"
#include "shell/platform.hpp"

namespace shell::gtk {

// Fails without a display.
Result<std::unique_ptr<LegacyIcon>> make_xembed_icon(const TraySpec& spec, TrayMenuItems items,
                                                     TrayCallbacks callbacks);

}  // namespace shell::gtk
