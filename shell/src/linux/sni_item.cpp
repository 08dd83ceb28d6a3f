/*
 * Serves the tray item's properties and methods over D-Bus through a DbusInterface that DbusObject
 * exports. property() builds each value from properties_ when a host reads it, and the setters
 * change properties_ and then emit NewIcon or NewToolTip so that hosts read again. Calls for
 * clicks, scrolling and activation tokens are answered first and only then passed to the SniEvents
 * callbacks.
 */
#include "linux/sni_item.hpp"

#include <utility>

#include "linux/dbus/status_notifier_item_xml.hpp"

namespace shell::os {

namespace {

// Hosts pick the size that suits their panel and scale.
GVariant* pixmaps(const std::vector<Image>& images) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  for (const auto& image : images) {
    // Images without a positive width and height are left out, so an empty or all-invalid list
    // still gives a valid empty array.
    if (image.width <= 0 || image.height <= 0) continue;
    // Each pixmap is a (width, height, bytes) tuple, and g_variant_new_fixed_array copies the
    // bytes, so the local vector may go out of scope.
    const std::vector<std::uint8_t> argb = argb32_big_endian(image);
    g_variant_builder_add(&builder, "(ii@ay)", image.width, image.height,
                          g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1));
  }
  return g_variant_builder_end(&builder);
}

GVariant* no_pixmaps() { return pixmaps({}); }

// The host's clicks, each the release of a button; only ContextMenu asks us to show the menu.
struct HostClick {
  const char* method;
  MouseButton button;
  bool shows_menu;
};
// Each entry becomes one method handler in export_on, which captures the entry by value.
constexpr HostClick kClicks[] = {
    {"Activate", MouseButton::Left, false},
    {"SecondaryActivate", MouseButton::Middle, false},
    {"ContextMenu", MouseButton::Right, true},
};

}  // namespace

std::vector<std::uint8_t> argb32_big_endian(const Image& image) {
  // Example: RGBA bytes 10, 20, 30, 255 become 255, 10, 20, 30. The output has the input's length,
  // and the bytes of a trailing incomplete pixel stay zero.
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
  // The item is built before the handlers so that they can capture its address. They run through
  // object_, which the item owns, so the item outlives them.
  std::unique_ptr<StatusNotifierItem> item(new StatusNotifierItem(std::move(properties), std::move(events)));
  StatusNotifierItem* self = item.get();
  DbusInterface served{dbus::kStatusNotifierItemXml, {}, [self](std::string_view name) { return self->property(name); }};
  // Scroll has no tray event of its own and nothing to do.
  served.methods.emplace("Scroll", [](const DbusCall& call) { call.answer(); });
  served.methods.emplace("ProvideXdgActivationToken", [self](const DbusCall& call) {
    const gchar* token = nullptr;
    // "&s" borrows the string from the parameters, so it is copied into a std::string before use,
    // and a null pointer gives an empty token.
    g_variant_get(call.parameters, "(&s)", &token);
    const std::string kept = token != nullptr ? token : "";
    call.answer();
    if (self->events_.on_activation_token) self->events_.on_activation_token(kept);
  });
  for (const auto& click : kClicks) {
    served.methods.emplace(click.method, [self, click](const DbusCall& call) {
      self->click(call, click.button, click.shows_menu);
    });
  }
  auto object = DbusObject::export_on(connection, kPath, std::move(served), "the tray icon");
  // When the export fails, the new item is destroyed and only the error is returned.
  if (!object) return object.error();
  item->object_ = std::move(object.value());
  return item;
}

StatusNotifierItem::StatusNotifierItem(SniProperties properties, SniEvents events)
    : properties_(std::move(properties)), events_(std::move(events)) {}

StatusNotifierItem::~StatusNotifierItem() = default;

GVariant* StatusNotifierItem::property(std::string_view name) const {
  if (name == "Category") return g_variant_new_string(properties_.category.c_str());
  if (name == "Id") return g_variant_new_string(properties_.id.c_str());
  if (name == "Title") return g_variant_new_string(properties_.title.c_str());
  if (name == "Status") return g_variant_new_string(properties_.status.c_str());
  // WindowId is always 0 here.
  if (name == "WindowId") return g_variant_new_int32(0);
  if (name == "Menu") return g_variant_new_object_path(properties_.menu_path.c_str());
  if (name == "ItemIsMenu") return g_variant_new_boolean(properties_.item_is_menu);
  if (name == "IconPixmap") return pixmaps(properties_.icons);
  // Names this item has nothing for get empty arrays or empty strings, not a missing value.
  if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return no_pixmaps();
  if (name == "IconThemePath" || name == "IconName" || name == "OverlayIconName" || name == "AttentionIconName" ||
      name == "AttentionMovieName") {
    return g_variant_new_string("");
  }
  // The tooltip text goes in the title field, with no icon name, no pixmaps and an empty
  // description.
  if (name == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), properties_.tooltip.c_str(), "");
  // Any other name yields null.
  return nullptr;
}

void StatusNotifierItem::set_icons(std::vector<Image> icons) {
  properties_.icons = std::move(icons);
  // NewIcon is emitted on every call, even when the pictures are the same.
  object_->emit("NewIcon");
}

void StatusNotifierItem::set_tooltip(const std::string& text) {
  // An unchanged text emits nothing.
  if (properties_.tooltip == text) return;
  properties_.tooltip = text;
  object_->emit("NewToolTip");
}

void StatusNotifierItem::click(const DbusCall& call, MouseButton button, bool shows_menu) {
  gint32 x = 0;
  gint32 y = 0;
  // x and y are used only to place a menu that the program shows itself. The event always reports
  // the button as released.
  g_variant_get(call.parameters, "(ii)", &x, &y);
  // The host gets its answer before the program acts on the click.
  call.answer();
  object_->flush();
  if (events_.on_event) events_.on_event(TrayIconEvent{TrayEventKind::Click, button, ButtonState::Up});
  if (shows_menu && events_.on_context_menu) events_.on_context_menu(x, y);
}

}  // namespace shell::os
