#pragma once
// The web-view application shell: a builder that assembles facilities, state, commands and
// handlers, the application it builds, and the handle that every handler receives.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/commands.hpp"
#include "shell/config.hpp"
#include "shell/events.hpp"
#include "shell/platform.hpp"
#include "shell/result.hpp"
#include "shell/state.hpp"

namespace shell {

class AppHandle;
struct AppCore;

// With this argument the program only says which version it is and ends with status 0: no
// display, no window, nothing started. An update's installer runs the new program so before
// it lets it replace the installed one.
inline constexpr const char* kSelfCheckFlag = "--self-check";

// A facility (plugin) of the shell. Facilities are initialised in registration order when
// the application is built.
class Facility {
 public:
  virtual ~Facility() = default;
  virtual std::string name() const = 0;
  // nullopt: go on. A code: the process is to end now with it (a second copy that handed
  // over); later facilities are not initialised. Most facilities need nothing here.
  virtual Result<std::optional<int>> init(AppHandle& app) {
    (void)app;
    return std::optional<int>{};
  }
  virtual void register_commands(CommandRouter& router) { (void)router; }
  virtual void on_run_event(AppHandle& app, const RunEvent& event) {
    (void)app;
    (void)event;
  }
  // A second start handed its arguments and working directory to this running copy.
  virtual void on_handover(AppHandle& app, const std::vector<std::string>& args, const std::string& cwd) {
    (void)app;
    (void)args;
    (void)cwd;
  }
};

using SetupFn = std::function<Result<void>(AppHandle& app)>;
using WindowEventFn = std::function<void(AppHandle& app, Window& window, WindowEvent& event)>;
using RunEventFn = std::function<void(AppHandle& app, const RunEvent& event)>;
// The arguments the program is to be started again with, from the running copy's own and its
// state at that moment (its window shown or hidden, say); the running copy's own without one.
using RelaunchArgsFn = std::function<std::vector<std::string>(AppHandle& app)>;

// Cheap to copy; every copy reaches the same application.
class AppHandle {
 public:
  AppHandle() = default;
  explicit AppHandle(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

  template <class T>
  std::shared_ptr<T> state() const {
    return store().get<T>();
  }
  template <class T>
  bool manage(std::shared_ptr<T> value) const {
    return store().manage<T>(std::move(value));
  }
  // The registered facility of type T (or derived from it), or null.
  template <class T>
  std::shared_ptr<T> facility() const {
    for (const auto& f : facilities()) {
      if (auto t = std::dynamic_pointer_cast<T>(f)) return t;
    }
    return nullptr;
  }

  const AppConfig& config() const;
  const std::vector<std::string>& args() const;
  Platform& platform() const;
  std::shared_ptr<Window> get_window(std::string_view label) const;
  std::optional<Image> default_window_icon() const;
  // Asks the loop to end with `code`; the run-event handler sees the request first.
  void request_exit(int code) const;
  // Like request_exit, then starts the installed program again with the arguments that
  // relaunch_arguments gives at the moment of the request.
  void request_restart() const;
  // The arguments a copy started now in place of this one is to get (the program's relaunch
  // rule applied to its state now). On the user-interface thread.
  std::vector<std::string> relaunch_arguments() const;
  Result<std::filesystem::path> resolve_resource(std::string_view relative) const;
  void log(std::string_view line) const;
  // Keeps an object alive as long as the application (tray icons).
  void keep(std::shared_ptr<void> object) const;
  // `fn(AppHandle&, arguments…)` as a callback that does not keep the application alive, for
  // callbacks the application itself holds (the tray's), which would otherwise keep it alive
  // for ever. Once the application is gone, calling it does nothing.
  template <class Fn>
  auto weak_callback(Fn fn) const {
    return [weak = std::weak_ptr<AppCore>(core_), fn = std::move(fn)](auto&&... arguments) {
      if (auto core = weak.lock()) {
        AppHandle app(std::move(core));
        fn(app, std::forward<decltype(arguments)>(arguments)...);
      }
    };
  }
  // What starts the program again once the loop has ended after request_restart (the
  // process facility sets it). Without one, a restart just ends the program.
  void set_restart_handler(std::function<void(const std::vector<std::string>& args)> handler) const;
  // An update's installer was started: while `installer_restarts` says so, the installer starts
  // the program again, and a restart only ends this one. Any thread.
  void set_installer_restarts(std::function<bool()> installer_restarts) const;

 private:
  StateStore& store() const;
  const std::vector<std::shared_ptr<Facility>>& facilities() const;
  std::shared_ptr<AppCore> core_;
};

class App {
 public:
  explicit App(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}
  AppHandle handle() const { return AppHandle(core_); }
  // Set when building found that the process has to end at once (a second copy).
  std::optional<int> early_exit() const;
  // Runs the event loop; returns the exit code of the exit request that ended it.
  int run(RunEventFn on_run_event);

 private:
  std::shared_ptr<AppCore> core_;
};

class Builder {
 public:
  Builder& facility(std::shared_ptr<Facility> facility);
  template <class T>
  Builder& manage(std::shared_ptr<T> value) {
    store_->manage<T>(std::move(value));
    return *this;
  }
  Builder& command(const std::string& name, CommandHandler handler);
  Builder& setup(SetupFn fn);
  Builder& on_window_event(WindowEventFn fn);
  Builder& relaunch_arguments(RelaunchArgsFn fn);

  // Builds on the given platform: make_platform() for this build's, a fake in tests.
  Result<App> build(AppConfig config, std::vector<std::string> args, std::unique_ptr<Platform> platform);

 private:
  std::vector<std::shared_ptr<Facility>> facilities_;
  std::shared_ptr<StateStore> store_ = std::make_shared<StateStore>();
  CommandRouter router_;
  SetupFn setup_;
  WindowEventFn window_event_;
  RelaunchArgsFn relaunch_;
};

}  // namespace shell
