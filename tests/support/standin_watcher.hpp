#pragma once
// A StatusNotifierWatcher as a desktop's panel runs it: owns the watcher's name on a bus, keeps
// who registers, announces each item as the real one does, and says whether a host (the panel
// that draws the items) is there. Used in-process by the tray tests and, as
// e2e-helpers/sni_watcher, by the end-to-end tests.

#include <gio/gio.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "linux/dbus/status_notifier_item_xml.hpp"

namespace testing_support {

class StandInWatcher {
 public:
  struct Registered {
    std::string service;
    std::string sender;
  };

  // Takes `connection` and owns the name on it; throws when the name is taken. With `refuse`,
  // every registration is answered with an error; without `host`, no panel draws the items
  // until set_host(true).
  explicit StandInWatcher(GDBusConnection* connection, bool refuse = false,
                          std::function<void(const Registered&)> on_registered = {}, bool host = true)
      : connection_(connection), refuse_(refuse), host_(host), on_registered_(std::move(on_registered)) {
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(shell::os::dbus::kStatusNotifierWatcherXml, nullptr);
    static const GDBusInterfaceVTable vtable = {&StandInWatcher::on_call, &StandInWatcher::on_property, nullptr, {}};
    registration_ = g_dbus_connection_register_object(connection_, kPath, node->interfaces[0], &vtable, this,
                                                      nullptr, nullptr);
    g_dbus_node_info_unref(node);
    GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", kName, 4u /* do not queue */),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    guint32 answer = 0;
    if (reply != nullptr) {
      g_variant_get(reply, "(u)", &answer);
      g_variant_unref(reply);
    }
    if (answer != 1) {
      vanish();
      throw std::runtime_error(std::string("the name ") + kName + " is taken");
    }
  }
  StandInWatcher(const StandInWatcher&) = delete;
  StandInWatcher& operator=(const StandInWatcher&) = delete;
  ~StandInWatcher() { vanish(); }

  // The panel goes away: its connection closes and the bus drops its name.
  void vanish() {
    if (connection_ == nullptr) return;
    g_dbus_connection_unregister_object(connection_, registration_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_clear_object(&connection_);
  }

  // A host registers or goes away, announced as the real watcher does.
  void set_host(bool host) {
    if (host_ == host || connection_ == nullptr) return;
    host_ = host;
    g_dbus_connection_emit_signal(connection_, nullptr, kPath, kName,
                                  host ? "StatusNotifierHostRegistered" : "StatusNotifierHostUnregistered", nullptr,
                                  nullptr);
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
  }

  std::vector<Registered> registered;

 private:
  static constexpr const char* kName = "org.kde.StatusNotifierWatcher";
  static constexpr const char* kPath = "/StatusNotifierWatcher";

  static void on_call(GDBusConnection* connection, const gchar* sender, const gchar*, const gchar* interface,
                      const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                      gpointer user_data) {
    auto* self = static_cast<StandInWatcher*>(user_data);
    if (std::string(method) == "RegisterStatusNotifierItem") {
      if (self->refuse_) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "no");
        return;
      }
      const char* service = nullptr;
      g_variant_get(parameters, "(&s)", &service);
      self->registered.push_back({service, sender});
      if (self->on_registered_) self->on_registered_(self->registered.back());
      g_dbus_connection_emit_signal(connection, nullptr, kPath, interface, "StatusNotifierItemRegistered",
                                    g_variant_new("(s)", service), nullptr);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                               GError**, gpointer user_data) {
    auto* self = static_cast<StandInWatcher*>(user_data);
    const std::string n = name;
    if (n == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(self->host_);
    if (n == "ProtocolVersion") return g_variant_new_int32(0);
    std::vector<const gchar*> items;
    for (const auto& item : self->registered) items.push_back(item.service.c_str());
    return g_variant_new_strv(items.data(), static_cast<gssize>(items.size()));
  }

  GDBusConnection* connection_ = nullptr;
  guint registration_ = 0;
  bool refuse_;
  bool host_;
  std::function<void(const Registered&)> on_registered_;
};

}  // namespace testing_support
