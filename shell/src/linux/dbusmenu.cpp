#include "linux/dbusmenu.hpp"

#include <cstring>
#include <optional>

#include "linux/dbus/dbusmenu_xml.hpp"

namespace shell::gtk {

namespace {

constexpr const char* kInterface = "com.canonical.dbusmenu";

bool wanted(GVariant* names, const char* name) {
  if (names == nullptr || g_variant_n_children(names) == 0) return true;
  GVariantIter iter;
  const char* each = nullptr;
  g_variant_iter_init(&iter, names);
  while (g_variant_iter_next(&iter, "&s", &each)) {
    if (std::strcmp(each, name) == 0) return true;
  }
  return false;
}

void return_unknown_id(GDBusMethodInvocation* invocation, gint32 id) {
  g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                        "unknown menu item %d", id);
}

std::vector<gint32> id_list(GVariant* ids) {
  gsize count = 0;
  const auto* data = static_cast<const gint32*>(g_variant_get_fixed_array(ids, &count, sizeof(gint32)));
  return std::vector<gint32>(data, data + count);
}

GVariant* int_array(const std::vector<gint32>& ids) {
  return g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, ids.data(), ids.size(), sizeof(gint32));
}

}  // namespace

std::string dbusmenu_label(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

Result<std::unique_ptr<DbusMenu>> DbusMenu::export_on(GDBusConnection* connection, std::string path,
                                                      std::vector<std::shared_ptr<TrayMenuItem>> items,
                                                      OnClicked on_clicked) {
  GError* error = nullptr;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(dbus::kDbusMenuXml, &error);
  if (node == nullptr) {
    std::string message = error->message;
    g_error_free(error);
    return make_error("unable to read the menu interface: " + message);
  }
  std::unique_ptr<DbusMenu> menu(new DbusMenu(connection, std::move(path), std::move(items), std::move(on_clicked)));
  static const GDBusInterfaceVTable vtable = {&DbusMenu::on_method_call, &DbusMenu::on_get_property, nullptr, {}};
  menu->registration_ = g_dbus_connection_register_object(connection, menu->path_.c_str(), node->interfaces[0],
                                                          &vtable, menu.get(), nullptr, &error);
  g_dbus_node_info_unref(node);
  if (menu->registration_ == 0) {
    std::string message = error->message;
    g_error_free(error);
    return make_error("unable to export the tray menu: " + message);
  }
  return menu;
}

DbusMenu::DbusMenu(GDBusConnection* connection, std::string path, std::vector<std::shared_ptr<TrayMenuItem>> items,
                   OnClicked on_clicked)
    : connection_(G_DBUS_CONNECTION(g_object_ref(connection))),
      path_(std::move(path)),
      items_(std::move(items)),
      on_clicked_(std::move(on_clicked)) {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const auto id = static_cast<gint32>(i + 1);
    watch_tokens_.push_back(items_[i]->watch([this, id](const TrayMenuItem&) { item_changed(id); }));
  }
}

DbusMenu::~DbusMenu() {
  for (std::size_t i = 0; i < items_.size(); ++i) items_[i]->unwatch(watch_tokens_[i]);
  if (registration_ != 0) g_dbus_connection_unregister_object(connection_, registration_);
  g_object_unref(connection_);
}

bool DbusMenu::known(gint32 id) const { return id >= 0 && static_cast<std::size_t>(id) <= items_.size(); }

GVariant* DbusMenu::properties(gint32 id, GVariant* names) const {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  if (id == 0) {
    if (wanted(names, "children-display")) {
      g_variant_builder_add(&builder, "{sv}", "children-display", g_variant_new_string("submenu"));
    }
    return g_variant_builder_end(&builder);
  }
  const auto& item = items_[static_cast<std::size_t>(id - 1)];
  if (wanted(names, "label")) {
    g_variant_builder_add(&builder, "{sv}", "label", g_variant_new_string(dbusmenu_label(item->text()).c_str()));
  }
  if (wanted(names, "enabled")) {
    g_variant_builder_add(&builder, "{sv}", "enabled", g_variant_new_boolean(item->enabled()));
  }
  if (wanted(names, "visible")) g_variant_builder_add(&builder, "{sv}", "visible", g_variant_new_boolean(TRUE));
  // What screen readers say for the entry: its text as is, without the mnemonic escaping.
  if (wanted(names, "accessible-desc")) {
    g_variant_builder_add(&builder, "{sv}", "accessible-desc", g_variant_new_string(item->text().c_str()));
  }
  return g_variant_builder_end(&builder);
}

GVariant* DbusMenu::layout(gint32 id, gint32 depth, GVariant* names) const {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  if (id == 0 && depth != 0) {
    for (std::size_t i = 0; i < items_.size(); ++i) {
      g_variant_builder_add(&children, "v", layout(static_cast<gint32>(i + 1), depth < 0 ? -1 : depth - 1, names));
    }
  }
  return g_variant_new("(i@a{sv}av)", id, properties(id, names), &children);
}

void DbusMenu::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method_name,
                              GVariant* parameters, GDBusMethodInvocation* invocation, gpointer user_data) {
  static_cast<DbusMenu*>(user_data)->method_call(method_name, parameters, invocation);
}

GVariant* DbusMenu::on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                    const gchar* property_name, GError** error, gpointer) {
  const std::string name = property_name;
  if (name == "Version") return g_variant_new_uint32(3);
  if (name == "TextDirection") return g_variant_new_string("ltr");
  if (name == "Status") return g_variant_new_string("normal");
  if (name == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property_name);
  return nullptr;
}

void DbusMenu::method_call(const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation) {
  // Clicks run after the caller has its answer, so a click that ends the program still answers.
  std::vector<std::string> clicked;
  auto click = [&](gint32 id, const char* event_id) {
    if (std::strcmp(event_id, "clicked") != 0 || id == 0) return;
    const auto& item = items_[static_cast<std::size_t>(id - 1)];
    if (item->enabled()) clicked.push_back(item->id());
  };

  if (method == "GetLayout") {
    gint32 parent = 0;
    gint32 depth = 0;
    GVariant* names = nullptr;
    g_variant_get(parameters, "(ii@as)", &parent, &depth, &names);
    if (known(parent)) {
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(u@(ia{sv}av))", kRevision, layout(parent, depth, names)));
    } else {
      return_unknown_id(invocation, parent);
    }
    g_variant_unref(names);
  } else if (method == "GetGroupProperties") {
    GVariant* ids = nullptr;
    GVariant* names = nullptr;
    g_variant_get(parameters, "(@ai@as)", &ids, &names);
    std::vector<gint32> wanted_ids = id_list(ids);
    if (wanted_ids.empty()) {
      for (std::size_t i = 0; i <= items_.size(); ++i) wanted_ids.push_back(static_cast<gint32>(i));
    }
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ia{sv})"));
    for (gint32 id : wanted_ids) {
      if (known(id)) g_variant_builder_add(&builder, "(i@a{sv})", id, properties(id, names));
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &builder));
    g_variant_unref(ids);
    g_variant_unref(names);
  } else if (method == "GetProperty") {
    gint32 id = 0;
    const char* name = nullptr;
    g_variant_get(parameters, "(i&s)", &id, &name);
    if (!known(id)) return return_unknown_id(invocation, id);
    GVariant* all = g_variant_ref_sink(properties(id, nullptr));
    GVariant* value = g_variant_lookup_value(all, name, nullptr);
    g_variant_unref(all);
    if (value == nullptr) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                            "menu item %d has no property %s", id, name);
      return;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    g_variant_unref(value);
  } else if (method == "Event") {
    gint32 id = 0;
    const char* event_id = nullptr;
    GVariant* data = nullptr;
    guint32 timestamp = 0;
    g_variant_get(parameters, "(i&s@vu)", &id, &event_id, &data, &timestamp);
    g_variant_unref(data);
    if (!known(id)) return return_unknown_id(invocation, id);
    click(id, event_id);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (method == "EventGroup") {
    GVariantIter* events = nullptr;
    g_variant_get(parameters, "(a(isvu))", &events);
    std::vector<gint32> unknown;
    std::size_t count = 0;
    gint32 id = 0;
    const char* event_id = nullptr;
    GVariant* data = nullptr;
    guint32 timestamp = 0;
    while (g_variant_iter_next(events, "(i&s@vu)", &id, &event_id, &data, &timestamp)) {
      ++count;
      g_variant_unref(data);
      if (known(id)) {
        click(id, event_id);
      } else {
        unknown.push_back(id);
      }
    }
    g_variant_iter_free(events);
    if (count > 0 && unknown.size() == count) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                            "none of the menu items is known");
    } else {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai)", int_array(unknown)));
    }
  } else if (method == "AboutToShow") {
    gint32 id = 0;
    g_variant_get(parameters, "(i)", &id);
    if (!known(id)) return return_unknown_id(invocation, id);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  } else if (method == "AboutToShowGroup") {
    GVariant* ids = nullptr;
    g_variant_get(parameters, "(@ai)", &ids);
    std::vector<gint32> unknown;
    for (gint32 id : id_list(ids)) {
      if (!known(id)) unknown.push_back(id);
    }
    g_variant_unref(ids);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai@ai)", int_array({}), int_array(unknown)));
  } else {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no method %s",
                                          method.c_str());
  }

  if (!clicked.empty()) {
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
    for (const auto& item_id : clicked) on_clicked_(item_id);
  }
}

void DbusMenu::item_changed(gint32 id) {
  GVariantBuilder updated;
  g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
  GVariantBuilder label;
  g_variant_builder_init(&label, G_VARIANT_TYPE("a{sv}"));
  const auto& item = items_[static_cast<std::size_t>(id - 1)];
  g_variant_builder_add(&label, "{sv}", "label", g_variant_new_string(dbusmenu_label(item->text()).c_str()));
  g_variant_builder_add(&label, "{sv}", "accessible-desc", g_variant_new_string(item->text().c_str()));
  g_variant_builder_add(&updated, "(ia{sv})", id, &label);
  GVariantBuilder removed;
  g_variant_builder_init(&removed, G_VARIANT_TYPE("a(ias)"));
  g_dbus_connection_emit_signal(connection_, nullptr, path_.c_str(), kInterface, "ItemsPropertiesUpdated",
                                g_variant_new("(a(ia{sv})a(ias))", &updated, &removed), nullptr);
}

}  // namespace shell::gtk
