#pragma once
// The legacy tray icon (XEmbed, GtkStatusIcon) with the tray's GtkMenu. It needs an X11
// display, and serves while no StatusNotifierWatcher is on the session bus.

#include <functional>
#include <memory>

#include "linux/tray.hpp"
#include "linux/tray_menu.hpp"
#include "shell/platform.hpp"

namespace shell::os {

// Fails without an X11 display: elsewhere no tray could take it in. `on_embedding` runs
// whenever a tray takes the icon in or lets it go.
Result<std::unique_ptr<LegacyIcon>> make_xembed_icon(const TraySpec& spec, TrayMenuItems items,
                                                     TrayCallbacks callbacks, std::function<void()> on_embedding);

}  // namespace shell::os
