#pragma once
// The menu item of the Linux tray: keeps its text and tells the menus that show it (dbusmenu,
// the legacy GtkMenu) when the text changes.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "shell/platform.hpp"
#include "shell/result.hpp"

namespace shell::gtk {

// Runs a function on the main thread and returns once it has run.
using UiRunner = std::function<void(std::function<void()>)>;

// True on the thread that is dispatching the default main context (the GTK main thread).
bool on_main_thread();

class TrayMenuItem : public MenuItem {
 public:
  using Observer = std::function<void(const TrayMenuItem& item)>;

  TrayMenuItem(std::string id, std::string text, bool enabled, UiRunner run_on_ui);

  std::string id() const override { return id_; }
  std::string text() const override;
  bool enabled() const override { return enabled_; }
  Result<void> set_text(const std::string& text) override;

  // Main thread only. Observers run on the main thread after a change of the text.
  unsigned watch(Observer observer);
  void unwatch(unsigned token);

 private:
  void apply_text(const std::string& text);

  const std::string id_;
  const bool enabled_;
  UiRunner run_on_ui_;
  mutable std::mutex mutex_;  // text_ is read from any thread
  std::string text_;
  std::map<unsigned, Observer> observers_;
  unsigned next_token_ = 1;
};

}  // namespace shell::gtk
