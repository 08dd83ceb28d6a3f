#include "linux/sni_item.hpp"

#include <optional>

#include "linux/dbus/status_notifier_item_xml.hpp"

namespace shell::gtk {

namespace {

GVariant* pixmaps(const Image& image) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  if (image.width > 0 && image.height > 0) {
    const std::vector<std::uint8_t> argb = argb32_big_endian(image);
    g_variant_builder_add(&builder, "(ii@ay)", image.width, image.height,
                          g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1));
  }
  return g_variant_builder_end(&builder);
}

GVariant* no_pixmaps() { return pixmaps(Image{}); }

}  // namespace

std::vector<std::uint8_t> argb32_big_endian(const Image& image) {
  std::vector<std::uint8_t> out(image.rgba.size());
  for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
    out[i] = image.rgba[i + 3];
    out[i + 1] = image.rgba[i];
    out[i + 2] = image.rgba[i + 1];
    out[i + 3] = image.rgba[i + 2];
  }
  return out;
}

Result<std::unique_ptr<StatusNotifierItem>> StatusNotifierItem::export_on(GDBusConnection* connection,
                                                                          SniProperties properties, SniEvents events) {
  GError* error = nullptr;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(dbus::kStatusNotifierItemXml, &error);
  if (node == nullptr) {
    std::string message = error->message;
    g_error_free(error);
    return make_error("unable to read the tray icon interface: " + message);
  }
  std::unique_ptr<StatusNotifierItem> item(
      new StatusNotifierItem(connection, std::move(properties), std::move(events)));
  static const GDBusInterfaceVTable vtable = {&StatusNotifierItem::on_method_call,
                                              &StatusNotifierItem::on_get_property, nullptr, {}};
  item->registration_ =
      g_dbus_connection_register_object(connection, kPath, node->interfaces[0], &vtable, item.get(), nullptr, &error);
  g_dbus_node_info_unref(node);
  if (item->registration_ == 0) {
    std::string message = error->message;
    g_error_free(error);
    return make_error("unable to export the tray icon: " + message);
  }
  return item;
}

StatusNotifierItem::StatusNotifierItem(GDBusConnection* connection, SniProperties properties, SniEvents events)
    : connection_(G_DBUS_CONNECTION(g_object_ref(connection))),
      properties_(std::move(properties)),
      events_(std::move(events)) {}

StatusNotifierItem::~StatusNotifierItem() {
  if (registration_ != 0) g_dbus_connection_unregister_object(connection_, registration_);
  g_object_unref(connection_);
}

GVariant* StatusNotifierItem::on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                              const gchar* property_name, GError** error, gpointer user_data) {
  GVariant* value = static_cast<StatusNotifierItem*>(user_data)->property(property_name);
  if (value == nullptr) {
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property_name);
  }
  return value;
}

GVariant* StatusNotifierItem::property(const std::string& name) const {
  if (name == "Category") return g_variant_new_string(properties_.category.c_str());
  if (name == "Id") return g_variant_new_string(properties_.id.c_str());
  if (name == "Title") return g_variant_new_string(properties_.title.c_str());
  if (name == "Status") return g_variant_new_string(properties_.status.c_str());
  if (name == "WindowId") return g_variant_new_int32(0);
  if (name == "Menu") return g_variant_new_object_path(properties_.menu_path.c_str());
  if (name == "ItemIsMenu") return g_variant_new_boolean(properties_.item_is_menu);
  if (name == "IconPixmap") return pixmaps(properties_.icon);
  if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return no_pixmaps();
  if (name == "IconThemePath" || name == "IconName" || name == "OverlayIconName" || name == "AttentionIconName" ||
      name == "AttentionMovieName") {
    return g_variant_new_string("");
  }
  if (name == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), properties_.tooltip.c_str(), "");
  return nullptr;
}

void StatusNotifierItem::set_icon(const Image& icon) {
  properties_.icon = icon;
  emit("NewIcon");
}

void StatusNotifierItem::set_tooltip(const std::string& text) {
  if (properties_.tooltip == text) return;
  properties_.tooltip = text;
  emit("NewToolTip");
}

void StatusNotifierItem::emit(const char* signal) {
  GError* error = nullptr;
  if (!g_dbus_connection_emit_signal(connection_, nullptr, kPath, "org.kde.StatusNotifierItem", signal, nullptr,
                                     &error)) {
    g_error_free(error);  // a closed connection; the hosts are gone with it
  }
}

void StatusNotifierItem::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                        const gchar* method_name, GVariant* parameters,
                                        GDBusMethodInvocation* invocation, gpointer user_data) {
  auto* self = static_cast<StatusNotifierItem*>(user_data);
  const std::string method = method_name;
  std::optional<TrayIconEvent> event;
  bool context_menu = false;
  gint32 x = 0;
  gint32 y = 0;
  if (method == "Activate") {
    g_variant_get(parameters, "(ii)", &x, &y);
    event = TrayIconEvent{TrayEventKind::Click, MouseButton::Left, ButtonState::Up};
  } else if (method == "SecondaryActivate") {
    g_variant_get(parameters, "(ii)", &x, &y);
    event = TrayIconEvent{TrayEventKind::Click, MouseButton::Middle, ButtonState::Up};
  } else if (method == "ContextMenu") {
    g_variant_get(parameters, "(ii)", &x, &y);
    event = TrayIconEvent{TrayEventKind::Click, MouseButton::Right, ButtonState::Up};
    context_menu = true;
  } else if (method != "Scroll") {
    // Scroll has no tray event of its own and nothing to do.
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no method %s",
                                          method_name);
    return;
  }
  // The host gets its answer before the program acts on the click.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (!event) return;
  g_dbus_connection_flush_sync(self->connection_, nullptr, nullptr);
  if (self->events_.on_event) self->events_.on_event(*event);
  if (context_menu && self->events_.on_context_menu) self->events_.on_context_menu(x, y);
}

}  // namespace shell::gtk
