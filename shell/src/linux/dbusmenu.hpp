#pragma once
// The tray menu exported over com.canonical.dbusmenu. Item ids on the bus are positions
// (1, 2, 3…; 0 is the root); the program's own ids travel only inside the process.

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "linux/dbus_object.hpp"
#include "linux/tray_menu.hpp"
#include "shell/result.hpp"

namespace shell::os {

// dbusmenu takes "_" as the mark of a mnemonic; doubled, it shows as itself.
std::string dbusmenu_label(std::string_view text);

class DbusMenu {
 public:
  using OnClicked = std::function<void(const std::string& item_id)>;

  // Main thread only, as is everything the object does.
  static Result<std::unique_ptr<DbusMenu>> export_on(GDBusConnection* connection, std::string path,
                                                     TrayMenuItems items, OnClicked on_clicked);
  ~DbusMenu();
  DbusMenu(const DbusMenu&) = delete;
  DbusMenu& operator=(const DbusMenu&) = delete;

  const std::string& path() const { return object_->path(); }

 private:
  DbusMenu(TrayMenuItems items, OnClicked on_clicked);

  // The protocol's methods, one each.
  void get_layout(const DbusCall& call);
  void get_group_properties(const DbusCall& call);
  void get_property(const DbusCall& call);
  void event(const DbusCall& call);
  void event_group(const DbusCall& call);
  void about_to_show(const DbusCall& call);
  void about_to_show_group(const DbusCall& call);

  bool known(gint32 id) const;
  GVariant* properties(gint32 id, GVariant* names) const;
  GVariant* layout(gint32 id, gint32 depth, GVariant* names) const;
  // A click on an enabled entry adds the program's id of it to `chosen`.
  void choose(gint32 id, const char* event_id, std::vector<std::string>& chosen) const;
  // After the answer, so that a click that ends the program still answers.
  void tell_chosen(const std::vector<std::string>& chosen);
  void item_changed(gint32 id);

  TrayMenuItems items_;
  std::vector<unsigned> watch_tokens_;
  OnClicked on_clicked_;
  std::unique_ptr<DbusObject> object_;
  // The layout never changes shape: labels travel in ItemsPropertiesUpdated.
  static constexpr guint32 kRevision = 1;
};

}  // namespace shell::os
