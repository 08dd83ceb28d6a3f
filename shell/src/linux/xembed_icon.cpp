#include "linux/xembed_icon.hpp"

#include <array>
#include <optional>

// GtkStatusIcon and gtk_menu_popup are deprecated in GTK 3, but are its only way to an XEmbed tray.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace shell::gtk {

namespace {

constexpr const char* kIndexKey = "ostrel-tray-index";

std::optional<MouseButton> mouse_button(guint button) {
  switch (button) {
    case 1:
      return MouseButton::Left;
    case 2:
      return MouseButton::Middle;
    case 3:
      return MouseButton::Right;
    default:
      return std::nullopt;
  }
}

GdkPixbuf* pixbuf_of(const Image& image) {
  GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, image.width, image.height, image.width * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

class XembedIcon : public LegacyIcon {
 public:
  XembedIcon(const TraySpec& spec, std::vector<std::shared_ptr<TrayMenuItem>> items, TrayCallbacks callbacks)
      : callbacks_(std::move(callbacks)),
        menu_on_left_click_(spec.menu_on_left_click),
        menu_(std::move(items), [this](const std::string& id) {
          if (callbacks_.on_menu_event) callbacks_.on_menu_event(id);
        }) {
    GdkPixbuf* pixbuf = pixbuf_of(spec.icon);
    icon_ = gtk_status_icon_new_from_pixbuf(pixbuf);
    g_object_unref(pixbuf);
    gtk_status_icon_set_visible(icon_, FALSE);
    g_signal_connect(icon_, "button-press-event", G_CALLBACK(&XembedIcon::on_button), this);
    g_signal_connect(icon_, "button-release-event", G_CALLBACK(&XembedIcon::on_button), this);
    g_signal_connect(icon_, "popup-menu", G_CALLBACK(&XembedIcon::on_popup_menu), this);
  }

  ~XembedIcon() override {
    g_signal_handlers_disconnect_by_data(icon_, this);
    gtk_status_icon_set_visible(icon_, FALSE);
    g_object_unref(icon_);
  }

  void set_visible(bool visible) override { gtk_status_icon_set_visible(icon_, visible ? TRUE : FALSE); }

  void set_icon(const Image& icon) override {
    GdkPixbuf* pixbuf = pixbuf_of(icon);
    gtk_status_icon_set_from_pixbuf(icon_, pixbuf);
    g_object_unref(pixbuf);
  }

  void set_tooltip(const std::string& text) override {
    if (text.empty()) {
      gtk_status_icon_set_has_tooltip(icon_, FALSE);
    } else {
      gtk_status_icon_set_tooltip_text(icon_, text.c_str());
    }
  }

 private:
  // We take every button ourselves: the left button's release, not its press, is the click.
  static gboolean on_button(GtkStatusIcon*, GdkEventButton* event, gpointer user_data) {
    auto* self = static_cast<XembedIcon*>(user_data);
    const auto button = mouse_button(event->button);
    if (!button) return TRUE;
    std::optional<TrayIconEvent> tray_event;
    switch (event->type) {
      case GDK_BUTTON_PRESS:
        tray_event = TrayIconEvent{TrayEventKind::Click, *button, ButtonState::Down};
        break;
      case GDK_2BUTTON_PRESS:
        tray_event = TrayIconEvent{TrayEventKind::DoubleClick, *button, ButtonState::Down};
        break;
      case GDK_BUTTON_RELEASE:
        tray_event = TrayIconEvent{TrayEventKind::Click, *button, ButtonState::Up};
        break;
      default:
        break;
    }
    if (tray_event && self->callbacks_.on_tray_event) self->callbacks_.on_tray_event(*tray_event);
    const bool opens_menu = *button == MouseButton::Right || (*button == MouseButton::Left && self->menu_on_left_click_);
    if (event->type == GDK_BUTTON_RELEASE && opens_menu) self->popup(event->button, event->time);
    return TRUE;
  }

  // The keyboard's menu key on a focused icon.
  static void on_popup_menu(GtkStatusIcon*, guint button, guint activate_time, gpointer user_data) {
    static_cast<XembedIcon*>(user_data)->popup(button, activate_time);
  }

  void popup(guint button, guint32 time) {
    gtk_menu_popup(menu_.menu(), nullptr, nullptr, gtk_status_icon_position_menu, icon_, button, time);
  }

  TrayCallbacks callbacks_;
  bool menu_on_left_click_;
  GtkTrayMenu menu_;
  GtkStatusIcon* icon_ = nullptr;
};

void position_at_point(GtkMenu*, gint* x, gint* y, gboolean* push_in, gpointer user_data) {
  const auto* point = static_cast<const int*>(user_data);
  *x = point[0];
  *y = point[1];
  *push_in = TRUE;
}

}  // namespace

bool have_display() { return gdk_display_get_default() != nullptr; }

GtkTrayMenu::GtkTrayMenu(std::vector<std::shared_ptr<TrayMenuItem>> items,
                         std::function<void(const std::string&)> on_activate)
    : items_(std::move(items)), on_activate_(std::move(on_activate)), menu_(GTK_MENU(gtk_menu_new())) {
  g_object_ref_sink(menu_);
  for (std::size_t i = 0; i < items_.size(); ++i) {
    GtkWidget* widget = gtk_menu_item_new_with_label(items_[i]->text().c_str());
    // Labels are shown as sent: an underscore is an underscore, never a mnemonic.
    gtk_menu_item_set_use_underline(GTK_MENU_ITEM(widget), FALSE);
    gtk_widget_set_sensitive(widget, items_[i]->enabled() ? TRUE : FALSE);
    g_object_set_data(G_OBJECT(widget), kIndexKey, GSIZE_TO_POINTER(i));
    g_signal_connect(widget, "activate", G_CALLBACK(&GtkTrayMenu::on_item_activate), this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), widget);
    gtk_widget_show(widget);
    widgets_.push_back(widget);
    watch_tokens_.push_back(items_[i]->watch([widget](const TrayMenuItem& item) {
      gtk_menu_item_set_label(GTK_MENU_ITEM(widget), item.text().c_str());
    }));
  }
}

GtkTrayMenu::~GtkTrayMenu() {
  for (std::size_t i = 0; i < items_.size(); ++i) items_[i]->unwatch(watch_tokens_[i]);
  for (GtkWidget* widget : widgets_) g_signal_handlers_disconnect_by_data(widget, this);
  gtk_widget_destroy(GTK_WIDGET(menu_));
  g_object_unref(menu_);
}

void GtkTrayMenu::on_item_activate(GtkMenuItem* widget, gpointer user_data) {
  auto* self = static_cast<GtkTrayMenu*>(user_data);
  const auto index = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(widget), kIndexKey));
  if (index < self->items_.size() && self->on_activate_) self->on_activate_(self->items_[index]->id());
}

void GtkTrayMenu::popup_at(int x, int y) {
  point_ = {x, y};
  gtk_menu_popup(menu_, nullptr, nullptr, position_at_point, point_.data(), 0, gtk_get_current_event_time());
}

Result<std::unique_ptr<LegacyIcon>> make_xembed_icon(const TraySpec& spec, TrayCallbacks callbacks) {
  if (!have_display()) return make_error("no display");
  std::vector<std::shared_ptr<TrayMenuItem>> items;
  for (const auto& item : spec.menu->items) items.push_back(std::dynamic_pointer_cast<TrayMenuItem>(item));
  return std::unique_ptr<LegacyIcon>(std::make_unique<XembedIcon>(spec, std::move(items), std::move(callbacks)));
}

}  // namespace shell::gtk

#pragma GCC diagnostic pop
