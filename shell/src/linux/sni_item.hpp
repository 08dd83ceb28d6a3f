#pragma once
// The tray icon exported over org.kde.StatusNotifierItem at /StatusNotifierItem.

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/config.hpp"
#include "shell/events.hpp"
#include "shell/result.hpp"

namespace shell::gtk {

// The protocol carries pixmaps as ARGB32 in network byte order; ours are RGBA bytes.
std::vector<std::uint8_t> argb32_big_endian(const Image& image);

struct SniProperties {
  std::string id;
  std::string category = "ApplicationStatus";
  std::string status = "Active";
  std::string title;  // empty: no title
  std::string tooltip;  // empty: no tooltip
  Image icon;
  std::string menu_path;
  bool item_is_menu = false;
};

struct SniEvents {
  std::function<void(const TrayIconEvent&)> on_event;
  // The host asks us to show the menu ourselves (hosts that do not read Menu do this).
  std::function<void(int x, int y)> on_context_menu;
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
  void set_icon(const Image& icon);
  void set_tooltip(const std::string& text);

 private:
  StatusNotifierItem(GDBusConnection* connection, SniProperties properties, SniEvents events);

  static void on_method_call(GDBusConnection* connection, const gchar* sender, const gchar* object_path,
                             const gchar* interface_name, const gchar* method_name, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer user_data);
  static GVariant* on_get_property(GDBusConnection* connection, const gchar* sender, const gchar* object_path,
                                   const gchar* interface_name, const gchar* property_name, GError** error,
                                   gpointer user_data);
  GVariant* property(const std::string& name) const;
  void emit(const char* signal);

  GDBusConnection* connection_;
  SniProperties properties_;
  SniEvents events_;
  guint registration_ = 0;
};

}  // namespace shell::gtk
