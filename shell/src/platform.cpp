/*
 * Shared core of the platform: it owns the window table, runs the event loop with the
 * application's callbacks, funnels exit requests into a single finish_exit, and lets other threads
 * run work on the UI thread through post and run_and_wait. run installs the callbacks and clears
 * them after the loop, so deliveries outside run find none and fall back to defaults.
 */
#include "shell/platform.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "shell/utf8_path.hpp"

namespace shell {

namespace {

// The answer a page gets while no page-message callback is installed, in answer_text's failure
// form.
constexpr const char* kNotReady = R"({"ok":false,"error":"the shell is not ready"})";

}  // namespace

std::string failed_build_line(std::string_view product_name, std::string_view reason) {
  return "error while building " + std::string(product_name) + " desktop app: " + std::string(reason);
}

// The resource folder is the executable's folder; when that path is unknown, its error is kept
// instead.
Platform::Platform(AppConfig config, const Result<std::filesystem::path>& executable) : config_(std::move(config)) {
  if (executable) {
    set_resource_dir(executable.value().parent_path());
  } else {
    set_resource_dir(executable.error());
  }
}

void Platform::set_resource_dir(const Result<std::filesystem::path>& folder) {
  if (folder) {
    resource_dir_ = folder.value();
    resource_error_.clear();
  } else {
    resource_dir_.clear();
    resource_error_ = folder.error().message;
  }
}

int Platform::run(LoopCallbacks callbacks) {
  callbacks_ = std::move(callbacks);
  running_ = true;
  run_loop();
  running_ = false;
  // Windows are destroyed after the loop ends but stay in windows_ until close.
  for (auto& [label, window] : windows_) window->destroy();
  callbacks_ = {};  // they hold handles to the application
  return exit_code_;
}

void Platform::close() {
  windows_.clear();
  release();
}

bool Platform::request_exit(int code) {
  // False outside run, so callers can end the process another way, as end_as_failed_build does.
  if (!running_) return false;
  return deliver_exit_request(code);
}

bool Platform::deliver_exit_request(int code) {
  // Only the first request posts finish_exit; later ones still report true but change nothing,
  // including the exit code.
  if (!exiting_.exchange(true)) post([this, code] { finish_exit(code); });
  return true;
}

void Platform::exit_now(int code) {
  exiting_ = true;
  finish_exit(code);
}

void Platform::finish_exit(int code) {
  // Keeps finish_exit from running twice when exit_now follows a posted request.
  if (exit_handled_) return;
  exit_handled_ = true;
  if (callbacks_.on_exit_requested) callbacks_.on_exit_requested(code);
  exit_code_ = code;
  quit_loop();
}

void Platform::run_and_wait(std::function<void()> fn) {
  if (on_ui_thread()) {
    fn();
    return;
  }
  // Off the UI thread with no loop running, fn is dropped without running.
  if (!running_) return;
  // Shared with the queued job, which may outlive this call when the loop ends first.
  struct Handoff {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
  };
  auto handoff = std::make_shared<Handoff>();
  post([handoff, fn = std::move(fn)]() {
    fn();
    std::lock_guard lock(handoff->m);
    handoff->done = true;
    handoff->cv.notify_one();
  });
  std::unique_lock lock(handoff->m);
  // The loop may end before it gets to it; then there is no user interface left to change.
  while (!handoff->done && running_) handoff->cv.wait_for(lock, std::chrono::milliseconds(100));
}

Result<std::shared_ptr<Window>> Platform::create_window(const WindowConfig& config) {
  // Duplicate labels are refused, and a window that make_window fails to build is not recorded.
  if (windows_.count(config.label)) return Error{"a window labelled " + config.label + " already exists"};
  auto window = make_window(config);
  if (!window) return window.error();
  windows_[config.label] = window.value();
  return window;
}

std::shared_ptr<Window> Platform::find_window(std::string_view label) const {
  auto it = windows_.find(label);
  if (it == windows_.end()) return nullptr;
  return it->second;
}

Result<std::filesystem::path> Platform::resource_dir() const {
  // An empty folder means the constructor or set_resource_dir recorded an error instead.
  if (resource_dir_.empty()) return Error{resource_error_};
  return resource_dir_;
}

Result<std::filesystem::path> Platform::cache_dir() {
  auto base = user_cache_folder();
  if (!base) return base.error();
  return base.value() / utf8_path(config_.identifier);
}

void Platform::log(std::string_view line) {
  recent_log_.add(line);
  write_log(line);
}

void Platform::deliver_ready() {
  if (callbacks_.on_ready) callbacks_.on_ready();
}

void Platform::deliver_page_message(const PageMessage& message) {
  if (callbacks_.on_page_message) {
    callbacks_.on_page_message(message);
  } else {
    message.respond(kNotReady);
  }
}

void Platform::deliver_window_event(const std::string& window, WindowEvent& event) {
  if (callbacks_.on_window_event) callbacks_.on_window_event(window, event);
}

void Platform::deliver_handover(std::vector<std::string> args, std::string cwd) {
  if (callbacks_.on_handover) callbacks_.on_handover(std::move(args), std::move(cwd));
}

void Platform::end_as_failed_build(const std::string& reason) {
  log(failed_build_line(config_.product_name, reason));
  if (!request_exit(kFailedBuildStatus)) std::exit(kFailedBuildStatus);
}

}  // namespace shell
