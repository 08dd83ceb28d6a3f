// A stand-in StatusNotifierWatcher on the session bus, as a desktop panel runs one: prints
// "ready" once it owns the name, "registered <service> <sender>" for every item that registers,
// and ends on SIGTERM.

#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>
#include <exception>

#include "support/standin_watcher.hpp"

int main() {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  GDBusConnection* connection =
      address == nullptr
          ? nullptr
          : g_dbus_connection_new_for_address_sync(
                address,
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
  g_free(address);
  if (connection == nullptr) {
    std::fprintf(stderr, "sni_watcher: no session bus: %s\n", error ? error->message : "?");
    return 1;
  }
  try {
    testing_support::StandInWatcher watcher(connection, false, [](const auto& item) {
      std::printf("registered %s %s\n", item.service.c_str(), item.sender.c_str());
      std::fflush(stdout);
    });
    std::printf("ready\n");
    std::fflush(stdout);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_unix_signal_add(
        SIGTERM,
        [](gpointer data) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(data));
          return G_SOURCE_REMOVE;
        },
        loop);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sni_watcher: %s\n", e.what());
    return 1;
  }
  return 0;
}
