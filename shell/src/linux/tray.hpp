#pragma once
// Menus and the tray icon of the Linux platform: a StatusNotifierItem with a dbusmenu on the
// session bus, and an XEmbed icon (GtkStatusIcon) while no StatusNotifierWatcher is there.
// Everything here runs on the GTK main thread (the default main context), except
// MenuItem::set_text, which may be called from any thread.

#include <memory>
#include <string>
#include <vector>

#include "shell/platform.hpp"
#include "shell/result.hpp"

namespace shell::gtk {

// `platform` must outlive the item: set_text hands its change to platform.run_and_wait when
// called off the main thread.
Result<std::shared_ptr<MenuItem>> make_menu_item(Platform& platform, const std::string& id,
                                                 const std::string& text, bool enabled);

// The items must come from make_menu_item.
Result<std::shared_ptr<Menu>> make_menu(std::vector<std::shared_ptr<MenuItem>> items);

// Shows the icon until the returned object is destroyed. Fails when the session bus cannot be
// used and there is no display for the legacy icon either, or when the menu holds foreign items.
Result<std::shared_ptr<TrayIcon>> make_tray(Platform& platform, TraySpec spec, TrayCallbacks callbacks);

}  // namespace shell::gtk
