#pragma once
// The Linux tray's menu: its items, which keep their text and tell the menus that show them
// (the dbusmenu on the bus, the GtkMenu drawn by us) when it changes, and that GtkMenu.

#include <gtk/gtk.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shell/platform.hpp"
#include "shell/result.hpp"

namespace shell::os {

bool have_display();

class TrayMenuItem : public MenuItem {
 public:
  using Observer = std::function<void(const TrayMenuItem& item)>;

  TrayMenuItem(std::string id, std::string text, bool enabled);

  std::string id() const override { return id_; }
  std::string text() const override;
  bool enabled() const override { return enabled_; }
  Result<void> set_text(const std::string& text) override;

  // Main thread only. Observers run on the main thread after a change of the text.
  unsigned watch(Observer observer);
  void unwatch(unsigned token);

 private:
  const std::string id_;
  const bool enabled_;
  std::string text_;
  std::map<unsigned, Observer> observers_;
  unsigned next_token_ = 1;
};

using TrayMenuItems = std::vector<std::shared_ptr<TrayMenuItem>>;

Result<std::shared_ptr<MenuItem>> make_menu_item(const std::string& id, const std::string& text, bool enabled);

// The items must come from make_menu_item.
Result<std::shared_ptr<Menu>> make_menu(std::vector<std::shared_ptr<MenuItem>> items);

// Our own items behind a menu the program built: the one place they are told apart from the
// items of another platform.
Result<TrayMenuItems> tray_menu_items(const std::shared_ptr<Menu>& menu);

// The menu as a GtkMenu: the legacy icon's, and the one shown for hosts that ask the item to
// show its menu. Needs a display.
class GtkTrayMenu {
 public:
  GtkTrayMenu(TrayMenuItems items, std::function<void(const std::string&)> on_activate);
  ~GtkTrayMenu();
  GtkTrayMenu(const GtkTrayMenu&) = delete;
  GtkTrayMenu& operator=(const GtkTrayMenu&) = delete;

  GtkMenu* menu() const { return menu_; }
  // At a point of the screen, for hosts that ask the item to show its menu.
  void popup_at(int x, int y);

 private:
  static void on_item_activate(GtkMenuItem* widget, gpointer user_data);

  TrayMenuItems items_;
  std::function<void(const std::string&)> on_activate_;
  GtkMenu* menu_;
  std::vector<GtkWidget*> widgets_;
  std::vector<unsigned> watch_tokens_;
  std::array<int, 2> point_{};
};

}  // namespace shell::os
