/*
 * Provides the legacy tray icon, a GtkStatusIcon on an X11 display, together with the tray's
 * GtkTrayMenu. XembedIcon connects the status icon's signals to static handlers that recover the
 * object from user_data: button presses and releases become tray events, a right click (or a left
 * one when configured) pops the menu up at the icon, embedding changes go to on_embedding, and
 * size changes pick a picture from sizes_. The destructor disconnects those handlers before
 * dropping the icon.
 */
#include "linux/xembed_icon.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <optional>
#include <vector>

#include "linux/pixbuf.hpp"

// GtkStatusIcon and gtk_menu_popup are deprecated in GTK 3, but are its only way to an XEmbed tray.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace shell::os {

namespace {

// Maps GDK's button numbers 1 to 3 to left, middle and right; any other number gets no value.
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

class XembedIcon : public LegacyIcon {
 public:
  XembedIcon(const TraySpec& spec, TrayMenuItems items, TrayCallbacks callbacks, std::function<void()> on_embedding)
      : callbacks_(std::move(callbacks)),
        on_embedding_(std::move(on_embedding)),
        menu_on_left_click_(spec.menu_on_left_click),
        menu_(std::move(items), [this](const std::string& id) {
          if (callbacks_.on_menu_event) callbacks_.on_menu_event(id);
        }) {
    icon_ = gtk_status_icon_new_from_pixbuf(pixbuf_of(spec.icon).get());
    // The icon starts hidden; only set_visible shows it.
    gtk_status_icon_set_visible(icon_, FALSE);
    g_signal_connect(icon_, "button-press-event", G_CALLBACK(&XembedIcon::on_button), this);
    g_signal_connect(icon_, "button-release-event", G_CALLBACK(&XembedIcon::on_button), this);
    g_signal_connect(icon_, "popup-menu", G_CALLBACK(&XembedIcon::on_popup_menu), this);
    g_signal_connect(icon_, "notify::embedded", G_CALLBACK(&XembedIcon::on_embedded), this);
    g_signal_connect(icon_, "size-changed", G_CALLBACK(&XembedIcon::on_size_changed), this);
  }

  ~XembedIcon() override {
    // Handlers are disconnected first so no signal reaches this object while it is being torn
    // down.
    g_signal_handlers_disconnect_by_data(icon_, this);
    gtk_status_icon_set_visible(icon_, FALSE);
    g_object_unref(icon_);
  }

  void set_visible(bool visible) override { gtk_status_icon_set_visible(icon_, visible ? TRUE : FALSE); }

  void set_icon(const std::vector<Image>& sizes) override {
    sizes_ = sizes;
    // Redrawn at the size the tray currently draws, without waiting for a size-changed signal.
    show_picture(gtk_status_icon_get_size(icon_));
  }

  bool embedded() const override { return gtk_status_icon_is_embedded(icon_) != FALSE; }

  void set_tooltip(const std::string& text) override {
    // Empty text turns the tooltip off rather than setting an empty one.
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
    // Buttons outside 1 to 3 are swallowed with no event and no menu.
    if (!button) return TRUE;
    std::optional<TrayIconEvent> tray_event;
    // A press reports Click Down and a release Click Up; a double press adds DoubleClick Down, so
    // a double click sends both kinds, while other types such as a triple press report nothing.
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
    // The menu opens on the release, after that release's tray event has gone out.
    if (event->type == GDK_BUTTON_RELEASE && opens_menu) self->popup(event->button, event->time);
    // TRUE stops GTK's own handling of the button.
    return TRUE;
  }

  static void on_embedded(GObject*, GParamSpec*, gpointer user_data) {
    auto* self = static_cast<XembedIcon*>(user_data);
    // Runs both when a tray takes the icon in and when it lets it go, since the notify fires on
    // each change of the embedded property.
    if (self->on_embedding_) self->on_embedding_();
  }

  static gboolean on_size_changed(GtkStatusIcon*, gint size, gpointer user_data) {
    static_cast<XembedIcon*>(user_data)->show_picture(size);
    return TRUE;
  }

  // The smallest picture at least as large as the tray draws it, which GTK scales down.
  void show_picture(int size) {
    // E.g. with sizes_ of widths 16, 24 and 48, size 22 stops at 24 and size 64 runs through to
    // 48, the largest; an empty sizes_ leaves the picture as it was.
    const Image* chosen = nullptr;
    for (const auto& image : sizes_) {
      chosen = &image;
      if (image.width >= size) break;
    }
    if (chosen != nullptr) gtk_status_icon_set_from_pixbuf(icon_, pixbuf_of(*chosen).get());
  }

  // The keyboard's menu key on a focused icon.
  static void on_popup_menu(GtkStatusIcon*, guint button, guint activate_time, gpointer user_data) {
    static_cast<XembedIcon*>(user_data)->popup(button, activate_time);
  }

  void popup(guint button, guint32 time) {
    // gtk_status_icon_position_menu places the menu by the icon passed as its data.
    gtk_menu_popup(menu_.menu(), nullptr, nullptr, gtk_status_icon_position_menu, icon_, button, time);
  }

  TrayCallbacks callbacks_;
  std::function<void()> on_embedding_;
  std::vector<Image> sizes_;  // smallest first
  bool menu_on_left_click_;
  GtkTrayMenu menu_;
  GtkStatusIcon* icon_ = nullptr;
};

}  // namespace

Result<std::unique_ptr<LegacyIcon>> make_xembed_icon(const TraySpec& spec, TrayMenuItems items,
                                                     TrayCallbacks callbacks, std::function<void()> on_embedding) {
  if (!have_display()) return make_error("no display");
  // A display of any other backend fails here, since the icon can only be embedded through X11.
  if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) return make_error("no X11 display for an XEmbed tray");
  return std::unique_ptr<LegacyIcon>(
      std::make_unique<XembedIcon>(spec, std::move(items), std::move(callbacks), std::move(on_embedding)));
}

}  // namespace shell::os

#pragma GCC diagnostic pop
