// The platform's way in: the tray icon on the session bus with the legacy icon behind it.

#include <memory>
#include <string>

#include "linux/tray.hpp"
#include "linux/tray_icon.hpp"
#include "linux/xembed_icon.hpp"

namespace shell::gtk {

Result<std::shared_ptr<TrayIcon>> make_tray(Platform& platform, TraySpec spec, TrayCallbacks callbacks) {
  if (!spec.menu) return make_error("a tray icon needs a menu");
  std::vector<std::shared_ptr<TrayMenuItem>> items;
  for (const auto& item : spec.menu->items) {
    auto ours = std::dynamic_pointer_cast<TrayMenuItem>(item);
    if (!ours) return make_error("a menu item of another platform");
    items.push_back(std::move(ours));
  }

  TrayParts parts;
  GError* error = nullptr;
  parts.connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (parts.connection == nullptr) {
    platform.log(std::string("unable to reach the session bus for the tray icon: ") + error->message);
    g_error_free(error);
  }
  parts.make_legacy_icon = [spec, callbacks] { return make_xembed_icon(spec, callbacks); };
  // Made on first use: most hosts read the menu over the bus and never ask for it.
  auto popup = std::make_shared<std::unique_ptr<GtkTrayMenu>>();
  parts.popup_menu = [popup, items, callbacks](int x, int y) {
    if (!have_display()) return;
    if (!*popup) {
      *popup = std::make_unique<GtkTrayMenu>(items, [callbacks](const std::string& id) {
        if (callbacks.on_menu_event) callbacks.on_menu_event(id);
      });
    }
    (*popup)->popup_at(x, y);
  };
  parts.log = [&platform](std::string_view line) { platform.log("[ostrel] " + std::string(line)); };
  parts.spec = std::move(spec);
  parts.callbacks = std::move(callbacks);

  GDBusConnection* bus = parts.connection;
  auto tray = LinuxTray::create(std::move(parts));
  if (bus != nullptr) g_object_unref(bus);  // the tray took its own reference
  if (!tray) return tray.error();
  return std::shared_ptr<TrayIcon>(std::move(tray.value()));
}

}  // namespace shell::gtk
