/*
 * Holds the tray's menu items, which keep their label and notify watchers when it changes, and
 * builds a GtkMenu from them. make_menu checks its items through tray_menu_items, and GtkTrayMenu
 * turns the checked list into widgets, watching each item so a new label reaches its widget. Each
 * widget carries its item's position, so an activation maps back to the item's id. GtkTrayMenu
 * unwatches its items before its widgets go, since the watchers hold raw widget pointers.
 */
#include "linux/tray_menu.hpp"

#include <glib.h>

#include <vector>

// gtk_menu_popup is deprecated in GTK 3, but is its only way to a menu at a point the host gives.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace shell::os {

namespace {

// Key under which each menu widget stores its item's position in items_, read back by
// on_item_activate.
constexpr const char* kIndexKey = "tray-item-index";

// Places the menu at the two ints user_data points to, here GtkTrayMenu::point_; push_in asks GTK
// to keep the menu on screen.
void position_at_point(GtkMenu*, gint* x, gint* y, gboolean* push_in, gpointer user_data) {
  const auto* point = static_cast<const int*>(user_data);
  *x = point[0];
  *y = point[1];
  *push_in = TRUE;
}

}  // namespace

bool have_display() { return gdk_display_get_default() != nullptr; }

TrayMenuItem::TrayMenuItem(std::string id, std::string text, bool enabled)
    : id_(std::move(id)), enabled_(enabled), text_(std::move(text)) {}

std::string TrayMenuItem::text() const { return text_; }

Result<void> TrayMenuItem::set_text(const std::string& text) {
  if (text_ == text) return {};  // nothing to tell the hosts
  // The new text is stored before any observer runs, so observers read it through item.text().
  text_ = text;
  // A copy: an observer may unwatch while we go through them.
  std::vector<Observer> observers;
  for (const auto& [token, observer] : observers_) observers.push_back(observer);
  for (const auto& observer : observers) observer(*this);
  return {};
}

unsigned TrayMenuItem::watch(Observer observer) {
  // Each call takes the next token, starting at 1, so tokens of one item differ until the counter
  // wraps.
  const unsigned token = next_token_++;
  observers_.emplace(token, std::move(observer));
  return token;
}

void TrayMenuItem::unwatch(unsigned token) { observers_.erase(token); }

Result<std::shared_ptr<MenuItem>> make_menu_item(const std::string& id, const std::string& text, bool enabled) {
  if (id.empty()) return make_error("a menu item needs an id");
  return std::shared_ptr<MenuItem>(std::make_shared<TrayMenuItem>(id, text, enabled));
}

Result<std::shared_ptr<Menu>> make_menu(std::vector<std::shared_ptr<MenuItem>> items) {
  auto menu = std::make_shared<Menu>();
  menu->items = std::move(items);
  // Checked here so a menu holding another platform's items fails when it is built; the checked
  // list itself is dropped.
  if (auto ours = tray_menu_items(menu); !ours) return ours.error();
  return menu;
}

Result<TrayMenuItems> tray_menu_items(const std::shared_ptr<Menu>& menu) {
  if (!menu) return make_error("a tray icon needs a menu");
  TrayMenuItems items;
  for (const auto& item : menu->items) {
    auto ours = std::dynamic_pointer_cast<TrayMenuItem>(item);
    // One foreign or null item fails the whole menu, since the cast of either gives null.
    if (!ours) return make_error("a menu item of another platform");
    items.push_back(std::move(ours));
  }
  return items;
}

GtkTrayMenu::GtkTrayMenu(TrayMenuItems items, std::function<void(const std::string&)> on_activate)
    : items_(std::move(items)), on_activate_(std::move(on_activate)), menu_(GTK_MENU(gtk_menu_new())) {
  // Sinks the floating reference so menu_ is owned here and released by the unref in the
  // destructor.
  g_object_ref_sink(menu_);
  for (std::size_t i = 0; i < items_.size(); ++i) {
    GtkWidget* widget = gtk_menu_item_new_with_label(items_[i]->text().c_str());
    // Labels are shown as sent: an underscore is an underscore, never a mnemonic.
    gtk_menu_item_set_use_underline(GTK_MENU_ITEM(widget), FALSE);
    gtk_widget_set_sensitive(widget, items_[i]->enabled() ? TRUE : FALSE);
    // The position is stored, not a pointer, so on_item_activate looks the item up in items_ and
    // bounds-checks it.
    g_object_set_data(G_OBJECT(widget), kIndexKey, GSIZE_TO_POINTER(i));
    g_signal_connect(widget, "activate", G_CALLBACK(&GtkTrayMenu::on_item_activate), this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), widget);
    gtk_widget_show(widget);
    widgets_.push_back(widget);
    // watch_tokens_ stays parallel to items_, index for index, which the destructor relies on when
    // it unwatches.
    watch_tokens_.push_back(items_[i]->watch([widget](const TrayMenuItem& item) {
      gtk_menu_item_set_label(GTK_MENU_ITEM(widget), item.text().c_str());
    }));
  }
}

GtkTrayMenu::~GtkTrayMenu() {
  // Observers go first: they hold raw widget pointers that gtk_widget_destroy would leave
  // dangling.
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
  // Button 0 and the current event time, as no click of ours opened the menu; point_ is a member,
  // so the pointer handed to position_at_point stays valid after this call returns.
  gtk_menu_popup(menu_, nullptr, nullptr, position_at_point, point_.data(), 0, gtk_get_current_event_time());
}

}  // namespace shell::os

#pragma GCC diagnostic pop
