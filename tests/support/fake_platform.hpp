#pragma once
// A platform for unit tests: records what the program asks of it and lets a test drive the
// loop's events by hand. Single-threaded: post() queues, pump() runs the queue.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/platform.hpp"

namespace testing_support {

struct FakeWindow : shell::Window {
  explicit FakeWindow(std::string label) : label_(std::move(label)) {}
  std::string label() const override { return label_; }
  shell::Result<void> show() override { return record("show", visible = true); }
  shell::Result<void> hide() override { return record("hide", visible = false); }
  shell::Result<void> unminimize() override { return record("unminimize", minimized = false); }
  shell::Result<void> set_focus() override { return record("set_focus", focused = true); }
  shell::Result<void> minimize() override {
    visible = true;
    return record("minimize", minimized = true);
  }
  shell::Result<bool> is_visible() override {
    if (fail) return shell::Error{"is_visible failed"};
    return visible;
  }
  bool is_shown() const override { return visible && !minimized; }
  void eval(std::string script) override { scripts.push_back(std::move(script)); }

  shell::Result<void> record(const std::string& what, bool) {
    calls.push_back(what);
    if (fail) return shell::Error{what + " failed"};
    return {};
  }

  std::string label_;
  bool visible = false;
  bool minimized = false;
  bool focused = false;
  bool fail = false;  // every operation fails (its effect still recorded)
  std::vector<std::string> calls;
  std::vector<std::string> scripts;
};

struct FakeMenuItem : shell::MenuItem {
  FakeMenuItem(std::string id, std::string text, bool enabled) : id_(std::move(id)), text_(std::move(text)), enabled_(enabled) {}
  std::string id() const override { return id_; }
  std::string text() const override {
    std::lock_guard lock(mutex);
    return text_;
  }
  bool enabled() const override { return enabled_; }
  shell::Result<void> set_text(const std::string& text) override {
    if (fail_set_text) return shell::Error{"set_text failed"};
    std::lock_guard lock(mutex);
    text_ = text;
    ++text_changes;
    return {};
  }
  std::string id_;
  std::string text_;
  bool enabled_;
  bool fail_set_text = false;
  int text_changes = 0;
  mutable std::mutex mutex;
};

struct FakeTray : shell::TrayIcon {
  std::string id() const override { return spec.id; }
  shell::Result<void> set_icon(const shell::Image& icon) override {
    // Like the real trays, the picture is kept even when the desktop refuses it for now.
    icons.push_back(icon.rgba);
    if (fail_icon) return shell::make_error("no icon for you");
    return {};
  }
  shell::Result<void> set_icon_sizes(const std::vector<shell::Image>& sizes) override {
    std::vector<int> widths;
    for (const auto& size : sizes) widths.push_back(size.width);
    icon_widths.push_back(std::move(widths));
    return TrayIcon::set_icon_sizes(sizes);  // and through it set_icon, with the one nearest 32 px
  }
  shell::Result<void> set_tooltip(const std::string& text) override {
    tooltip = text;
    return {};
  }
  std::optional<bool> icon_shown() const override { return shown; }
  shell::Result<void> notify(const std::string& title, const std::string& body) override {
    if (fail_notify) return shell::make_error("no notification service");
    notifications.emplace_back(title, body);
    return {};
  }
  std::string shown_by() const override { return host; }
  shell::TraySpec spec;
  shell::TrayCallbacks callbacks;
  std::string host;  // what shows the icon, as shown_by() tells it
  std::vector<std::vector<std::uint8_t>> icons;  // every picture set, in order
  std::vector<std::vector<int>> icon_widths;     // the sizes of every set of pictures, in order
  std::optional<bool> shown = true;              // what the desktop is said to show
  std::string tooltip;
  std::vector<std::pair<std::string, std::string>> notifications;
  bool fail_icon = false;
  bool fail_notify = false;
};

class FakePlatform : public shell::Platform {
 public:
  FakePlatform() : shell::Platform(shell::AppConfig{}, std::filesystem::path("/nonexistent-resources/program")) {}

  // --- knobs a test sets before building ---
  shell::InstanceRole role = shell::InstanceRole::Primary;
  bool fail_menu_item = false;
  bool fail_menu = false;
  bool fail_tray = false;
  bool loop_running = true;  // request_exit is delivered, in the loop or not
  void use_resources(const std::filesystem::path& folder) { set_resource_dir(folder); }
  void fail_resources() { set_resource_dir(shell::Error{"no resource folder"}); }

  // --- what the program did ---
  std::vector<std::string> events;  // in order: "claim", "window:main", "exit:0", ...
  std::map<std::string, std::shared_ptr<FakeWindow>> windows;
  std::vector<std::shared_ptr<FakeMenuItem>> items;
  std::shared_ptr<FakeTray> tray;
  std::vector<int> exit_requests;

  std::vector<std::string> log_lines() const {
    std::lock_guard lock(log_mutex_);
    return logs_;
  }

  shell::Result<shell::InstanceRole> claim_single_instance(const std::vector<std::string>&) override {
    events.push_back("claim");
    return role;
  }

  // Steps to run inside the loop, after the ready callback.
  void script(std::function<void(FakePlatform&)> step) { script_.push_back(std::move(step)); }

  // A test drives the program without running the loop, so a request is delivered whenever the
  // knob says the loop runs.
  bool request_exit(int code) override {
    exit_requests.push_back(code);
    if (!loop_running) return false;
    return deliver_exit_request(code);
  }

  void post(std::function<void()> fn) override {
    std::lock_guard lock(queue_mutex_);
    queue_.push_back(std::move(fn));
  }
  bool on_ui_thread() const override { return true; }

  void pump() {
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard lock(queue_mutex_);
        if (queue_.empty()) return;
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      fn();
    }
  }

  shell::Result<std::shared_ptr<shell::MenuItem>> create_menu_item(const std::string& id, const std::string& text,
                                                                   bool enabled) override {
    if (fail_menu_item) return shell::Error{"menu item refused"};
    events.push_back("menu_item:" + id);
    auto item = std::make_shared<FakeMenuItem>(id, text, enabled);
    items.push_back(item);
    return std::shared_ptr<shell::MenuItem>(item);
  }
  shell::Result<std::shared_ptr<shell::Menu>> create_menu(std::vector<std::shared_ptr<shell::MenuItem>> list) override {
    if (fail_menu) return shell::Error{"menu refused"};
    events.push_back("menu");
    auto menu = std::make_shared<shell::Menu>();
    menu->items = std::move(list);
    return menu;
  }
  shell::Result<std::shared_ptr<shell::TrayIcon>> create_tray(shell::TraySpec spec, shell::TrayCallbacks cb) override {
    if (fail_tray) return shell::Error{"tray refused"};
    events.push_back("tray:" + spec.id);
    tray = std::make_shared<FakeTray>();
    tray->spec = std::move(spec);
    tray->callbacks = std::move(cb);
    return std::shared_ptr<shell::TrayIcon>(tray);
  }

 protected:
  // Runs the ready callback, then whatever the test queued via script(); ends at the first
  // handled exit request.
  void run_loop() override {
    events.push_back("run");
    deliver_ready();
    pump();
    for (auto& step : script_) {
      if (exited_) break;
      step(*this);
      pump();
    }
  }
  void quit_loop() override {
    events.push_back("exit:" + std::to_string(exit_code()));
    exited_ = true;
  }

  shell::Result<std::shared_ptr<shell::Window>> make_window(const shell::WindowConfig& config) override {
    events.push_back("window:" + config.label);
    auto w = std::make_shared<FakeWindow>(config.label);
    w->visible = config.visible;
    windows[config.label] = w;
    return std::shared_ptr<shell::Window>(w);
  }

  shell::Result<std::filesystem::path> user_cache_folder() override { return std::filesystem::temp_directory_path(); }

  void write_log(std::string_view line) override {
    std::lock_guard lock(log_mutex_);
    logs_.emplace_back(line);
  }

 private:
  std::vector<std::function<void(FakePlatform&)>> script_;
  std::deque<std::function<void()>> queue_;
  std::mutex queue_mutex_;
  mutable std::mutex log_mutex_;
  std::vector<std::string> logs_;
  bool exited_ = false;
};

}  // namespace testing_support
