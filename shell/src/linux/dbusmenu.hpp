#pragma once
// The tray menu exported over com.canonical.dbusmenu. Item ids on the bus are positions
// (1, 2, 3…; 0 is the root); the program's own ids travel only inside the process.

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "linux/tray_menu.hpp"
#include "shell/result.hpp"

namespace shell::gtk {

// dbusmenu takes "_" as the mark of a mnemonic; doubled, it shows as itself.
std::string dbusmenu_label(std::string_view text);

class DbusMenu {
 public:
  using OnClicked = std::function<void(const std::string& item_id)>;

  // Main thread only, as is everything the object does.
  static Result<std::unique_ptr<DbusMenu>> export_on(GDBusConnection* connection, std::string path,
                                                     std::vector<std::shared_ptr<TrayMenuItem>> items,
                                                     OnClicked on_clicked);
  ~DbusMenu();
  DbusMenu(const DbusMenu&) = delete;
  DbusMenu& operator=(const DbusMenu&) = delete;

  const std::string& path() const { return path_; }

 private:
  DbusMenu(GDBusConnection* connection, std::string path, std::vector<std::shared_ptr<TrayMenuItem>> items,
           OnClicked on_clicked);

  static void on_method_call(GDBusConnection* connection, const gchar* sender, const gchar* object_path,
                             const gchar* interface_name, const gchar* method_name, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer user_data);
  static GVariant* on_get_property(GDBusConnection* connection, const gchar* sender, const gchar* object_path,
                                   const gchar* interface_name, const gchar* property_name, GError** error,
                                   gpointer user_data);

  void method_call(const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation);
  bool known(gint32 id) const;
  GVariant* properties(gint32 id, GVariant* names) const;
  GVariant* layout(gint32 id, gint32 depth, GVariant* names) const;
  // False for an unknown id; a click on an enabled item reaches on_clicked.
  bool event(gint32 id, const char* event_id);
  void item_changed(gint32 id);

  GDBusConnection* connection_;
  std::string path_;
  std::vector<std::shared_ptr<TrayMenuItem>> items_;
  std::vector<unsigned> watch_tokens_;
  OnClicked on_clicked_;
  guint registration_ = 0;
  // The layout never changes shape: labels travel in ItemsPropertiesUpdated.
  static constexpr guint32 kRevision = 1;
};

}  // namespace shell::gtk
