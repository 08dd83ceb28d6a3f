/*
 * Exports one D-Bus object. export_on parses the introspection text and registers the object with
 * two static trampolines; the returned DbusObject holds the registration until it is destroyed.
 * Calls reach on_method_call, which finds the handler by name and passes it a DbusCall. Property
 * reads reach on_get_property, which asks the served property function.
 */
#include "linux/dbus_object.hpp"

#include "linux/glib_refs.hpp"

namespace shell::os {

namespace {

struct NodeInfoUnref {
  void operator()(GDBusNodeInfo* node) const { g_dbus_node_info_unref(node); }
};

}  // namespace

// GDBus consumes both the invocation and a floating value, so each call is answered once with a
// freshly built GVariant.
void DbusCall::answer(GVariant* value) const { g_dbus_method_invocation_return_value(invocation, value); }

void DbusCall::refuse_arguments(const std::string& message) const {
  g_dbus_method_invocation_return_error_literal(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, message.c_str());
}

Result<std::unique_ptr<DbusObject>> DbusObject::export_on(GDBusConnection* connection, std::string path,
                                                          DbusInterface served, std::string_view what) {
  GError* error = nullptr;
  const std::unique_ptr<GDBusNodeInfo, NodeInfoUnref> node(
      g_dbus_node_info_new_for_xml(served.introspection_xml, &error));
  if (!node) return glib_error("unable to read the interface of " + std::string(what), error);
  GDBusInterfaceInfo* info = node->interfaces[0];
  // The object lives on the heap, so the pointer given to GDBus as user data stays valid while the
  // unique_ptr moves to the caller.
  std::unique_ptr<DbusObject> object(new DbusObject(connection, std::move(path), std::move(served)));
  // Copied into a std::string because the node info, and the name inside it, is freed when this
  // function returns.
  object->interface_name_ = info->name;
  static const GDBusInterfaceVTable vtable = {&DbusObject::on_method_call, &DbusObject::on_get_property, nullptr, {}};
  object->registration_ = g_dbus_connection_register_object(connection, object->path_.c_str(), info, &vtable,
                                                            object.get(), nullptr, &error);
  // On failure registration_ stays 0, so the discarded object's destructor skips unregistering and
  // only drops its connection reference.
  if (object->registration_ == 0) return glib_error("unable to export " + std::string(what), error);
  return object;
}

DbusObject::DbusObject(GDBusConnection* connection, std::string path, DbusInterface served)
    : connection_(G_DBUS_CONNECTION(g_object_ref(connection))),
      path_(std::move(path)),
      served_(std::move(served)) {}

DbusObject::~DbusObject() {
  // Unregistering first stops GDBus from calling the trampolines with this object as user data
  // after it is gone.
  if (registration_ != 0) g_dbus_connection_unregister_object(connection_, registration_);
  g_object_unref(connection_);
}

void DbusObject::emit(const char* signal, GVariant* parameters) {
  GError* error = nullptr;
  if (!g_dbus_connection_emit_signal(connection_, nullptr, path_.c_str(), interface_name_.c_str(), signal, parameters,
                                     &error)) {
    g_error_free(error);
  }
}

void DbusObject::flush() { g_dbus_connection_flush_sync(connection_, nullptr, nullptr); }

void DbusObject::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method_name,
                                GVariant* parameters, GDBusMethodInvocation* invocation, gpointer user_data) {
  const auto& methods = static_cast<DbusObject*>(user_data)->served_.methods;
  const auto found = methods.find(std::string_view(method_name));
  // A method listed in the introspection data but missing from the map still lands here and gets
  // an unknown-method error.
  if (found == methods.end()) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no method %s",
                                          method_name);
    return;
  }
  found->second(DbusCall{parameters, invocation});
}

GVariant* DbusObject::on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                      const gchar* property_name, GError** error, gpointer user_data) {
  const auto& property = static_cast<DbusObject*>(user_data)->served_.property;
  // An empty property function and a function that returns null both end as an unknown-property
  // error.
  GVariant* value = property ? property(property_name) : nullptr;
  if (value == nullptr) {
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property_name);
  }
  return value;
}

}  // namespace shell::os
