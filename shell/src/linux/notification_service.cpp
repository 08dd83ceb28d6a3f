/*
 * Decides whether a desktop notification service can be reached by asking the bus daemon itself,
 * through blocking calls that are each limited to five seconds. A GTK notification service that is
 * running counts first, then a running owner of the freedesktop name, then a freedesktop service
 * the bus can start on demand. The checks run in that order and stop at the first that succeeds.
 */
#include "linux/notification_service.hpp"

#include "linux/glib_refs.hpp"

namespace shell::os {

namespace {

constexpr const char* kFreedesktop = "org.freedesktop.Notifications";
constexpr const char* kGtk = "org.gtk.Notifications";
constexpr int kTimeoutMs = 5000;

VariantPtr ask_bus(GDBusConnection* bus, const char* method, GVariant* parameters, const GVariantType* reply_type) {
  return VariantPtr(g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", method, parameters, reply_type,
                                                G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, nullptr));
}

bool has_owner(GDBusConnection* bus, const char* name) {
  const auto reply = ask_bus(bus, "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"));
  gboolean owned = FALSE;
  // A failed or timed-out call leaves the reply null, and that counts as no owner.
  if (reply) g_variant_get(reply.get(), "(b)", &owned);
  return owned != FALSE;
}

// A service the bus starts on the first notification, as most notification daemons are.
bool activatable(GDBusConnection* bus, const char* name) {
  const auto reply = ask_bus(bus, "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"));
  if (!reply) return false;
  const gchar** names = nullptr;
  // "^a&s" borrows the strings from the reply, so only the array itself is freed, and it is read
  // only while the reply is alive.
  g_variant_get(reply.get(), "(^a&s)", &names);
  bool found = false;
  for (const gchar** n = names; n != nullptr && *n != nullptr && !found; ++n) found = g_strcmp0(*n, name) == 0;
  g_free(names);
  return found;
}

}  // namespace

Result<void> find_notification_service(GDBusConnection* bus) {
  if (bus == nullptr) return make_error("no session bus to reach a notification service on");
  if (has_owner(bus, kGtk) || has_owner(bus, kFreedesktop) || activatable(bus, kFreedesktop)) return {};
  return make_error("no desktop notification service on the session bus");
}

}  // namespace shell::os
