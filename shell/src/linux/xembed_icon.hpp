#pragma once
// The legacy tray icon (XEmbed, GtkStatusIcon) and the GtkMenu of the tray's entries. Both need
// a display; they serve while no StatusNotifierWatcher is on the session bus.

#include <gtk/gtk.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "linux/tray_icon.hpp"
#include "linux/tray_menu.hpp"
#include "shell/platform.hpp"

namespace shell::gtk {

bool have_display();

class GtkTrayMenu {
 public:
  GtkTrayMenu(std::vector<std::shared_ptr<TrayMenuItem>> items, std::function<void(const std::string&)> on_activate);
  ~GtkTrayMenu();
  GtkTrayMenu(const GtkTrayMenu&) = delete;
  GtkTrayMenu& operator=(const GtkTrayMenu&) = delete;

  GtkMenu* menu() const { return menu_; }
  // At a point of the screen, for hosts that ask the item to show its menu.
  void popup_at(int x, int y);

 private:
  static void on_item_activate(GtkMenuItem* widget, gpointer user_data);

  std::vector<std::shared_ptr<TrayMenuItem>> items_;
  std::function<void(const std::string&)> on_activate_;
  GtkMenu* menu_;
  std::vector<GtkWidget*> widgets_;
  std::vector<unsigned> watch_tokens_;
  std::array<int, 2> point_{};
};

Result<std::unique_ptr<LegacyIcon>> make_xembed_icon(const TraySpec& spec, TrayCallbacks callbacks);

}  // namespace shell::gtk
