#pragma once
// An object exported on a D-Bus connection: one interface read from its introspection data,
// each method a small function found by name, properties read through one function. GDBus has
// checked the arguments against the introspection data before a method runs.

#include <gio/gio.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace shell::os {

// One call of a method: its arguments and the caller waiting for exactly one answer.
struct DbusCall {
  GVariant* parameters;
  GDBusMethodInvocation* invocation;

  // A null value answers with no values.
  void answer(GVariant* value = nullptr) const;
  void refuse_arguments(const std::string& message) const;
};

struct DbusInterface {
  const char* introspection_xml;  // the first interface of it is exported
  std::map<std::string, std::function<void(const DbusCall&)>, std::less<>> methods;
  // Null for a property the object does not have.
  std::function<GVariant*(std::string_view name)> property;
};

class DbusObject {
 public:
  // Main thread only, as is everything the object does. `what` names it in errors ("the tray menu").
  static Result<std::unique_ptr<DbusObject>> export_on(GDBusConnection* connection, std::string path,
                                                       DbusInterface served, std::string_view what);
  ~DbusObject();
  DbusObject(const DbusObject&) = delete;
  DbusObject& operator=(const DbusObject&) = delete;

  const std::string& path() const { return path_; }
  // A signal of the exported interface; dropped when the connection is closed, the hosts being
  // gone with it.
  void emit(const char* signal, GVariant* parameters = nullptr);
  // Sends what is queued: a caller has its answer before the program acts on its call.
  void flush();

 private:
  DbusObject(GDBusConnection* connection, std::string path, DbusInterface served);

  static void on_method_call(GDBusConnection* connection, const gchar* sender, const gchar* object_path,
                             const gchar* interface_name, const gchar* method_name, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer user_data);
  static GVariant* on_get_property(GDBusConnection* connection, const gchar* sender, const gchar* object_path,
                                   const gchar* interface_name, const gchar* property_name, GError** error,
                                   gpointer user_data);

  GDBusConnection* connection_;
  std::string path_;
  std::string interface_name_;
  DbusInterface served_;
  guint registration_ = 0;
};

}  // namespace shell::os
