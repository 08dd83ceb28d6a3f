#include "linux/tray_menu.hpp"

#include <glib.h>

#include <atomic>
#include <vector>

#include "linux/tray.hpp"

namespace shell::gtk {

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()) != FALSE; }

TrayMenuItem::TrayMenuItem(std::string id, std::string text, bool enabled, UiRunner run_on_ui)
    : id_(std::move(id)), enabled_(enabled), run_on_ui_(std::move(run_on_ui)), text_(std::move(text)) {}

std::string TrayMenuItem::text() const {
  std::lock_guard lock(mutex_);
  return text_;
}

Result<void> TrayMenuItem::set_text(const std::string& text) {
  if (on_main_thread()) {
    apply_text(text);
    return {};
  }
  // Captured by value: a runner whose loop has ended may return without running it.
  auto applied = std::make_shared<std::atomic<bool>>(false);
  run_on_ui_([this, text, applied] {
    apply_text(text);
    applied->store(true);
  });
  if (!applied->load()) return make_error("the user interface is no longer running");
  return {};
}

void TrayMenuItem::apply_text(const std::string& text) {
  {
    std::lock_guard lock(mutex_);
    if (text_ == text) return;  // nothing to tell the hosts
    text_ = text;
  }
  // A copy: an observer may unwatch while we go through them.
  std::vector<Observer> observers;
  for (const auto& [token, observer] : observers_) observers.push_back(observer);
  for (const auto& observer : observers) observer(*this);
}

unsigned TrayMenuItem::watch(Observer observer) {
  const unsigned token = next_token_++;
  observers_.emplace(token, std::move(observer));
  return token;
}

void TrayMenuItem::unwatch(unsigned token) { observers_.erase(token); }

Result<std::shared_ptr<MenuItem>> make_menu_item(Platform& platform, const std::string& id,
                                                 const std::string& text, bool enabled) {
  if (id.empty()) return make_error("a menu item needs an id");
  UiRunner runner = [&platform](std::function<void()> fn) { platform.run_and_wait(std::move(fn)); };
  return std::shared_ptr<MenuItem>(std::make_shared<TrayMenuItem>(id, text, enabled, std::move(runner)));
}

Result<std::shared_ptr<Menu>> make_menu(std::vector<std::shared_ptr<MenuItem>> items) {
  for (const auto& item : items) {
    if (!std::dynamic_pointer_cast<TrayMenuItem>(item)) return make_error("a menu item of another platform");
  }
  auto menu = std::make_shared<Menu>();
  menu->items = std::move(items);
  return menu;
}

}  // namespace shell::gtk
