#pragma once
// The tray icon exported over org.kde.StatusNotifierItem at /StatusNotifierItem.

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "linux/dbus_object.hpp"
#include "shell/config.hpp"
#include "shell/events.hpp"
#include "shell/result.hpp"

namespace shell::os {

// The protocol carries pixmaps as ARGB32 in network byte order; ours are RGBA bytes.
std::vector<std::uint8_t> argb32_big_endian(const Image& image);

struct SniProperties {
  std::string id;     // what hosts know the item by across runs: the application id
  std::string category = "ApplicationStatus";
  std::string status = "Active";
  std::string title;  // the name hosts list it under; empty: no title
  std::string tooltip;  // empty: no tooltip
  std::vector<Image> icons;  // one picture at several sizes, smallest first
  std::string menu_path;
  bool item_is_menu = false;
};

struct SniEvents {
  std::function<void(const TrayIconEvent&)> on_event;
  // The host asks us to show the menu ourselves (hosts that do not read Menu do this).
  std::function<void(int x, int y)> on_context_menu;
  // On Wayland the host hands over the right to raise a window just before a click.
  std::function<void(const std::string& token)> on_activation_token;
};

class StatusNotifierItem {
 public:
  static constexpr const char* kPath = "/StatusNotifierItem";

  // Main thread only, as is everything the object does.
  static Result<std::unique_ptr<StatusNotifierItem>> export_on(GDBusConnection* connection, SniProperties properties,
                                                               SniEvents events);
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  // Each tells the hosts with the protocol's signal, which makes them read the property again.
  void set_icons(std::vector<Image> icons);
  void set_tooltip(const std::string& text);

 private:
  StatusNotifierItem(SniProperties properties, SniEvents events);

  GVariant* property(std::string_view name) const;
  // The host's click answered, then told to the program.
  void click(const DbusCall& call, MouseButton button, bool shows_menu);

  SniProperties properties_;
  SniEvents events_;
  std::unique_ptr<DbusObject> object_;
};

}  // namespace shell::os
