/*
 * Ties the configuration, the platform and the facilities into a running application. AppHandle is
 * a thin view over a shared AppCore, so every copy sees the same store, router, kept objects and
 * restart state. Builder collects facilities, commands and callbacks; build copies them into a
 * fresh core, answers the self-check without opening anything, then opens the display and
 * initialises facilities in order. App::run wires the platform's loop callbacks to window
 * creation, setup and the facilities, runs the loop, frees kept objects and the platform on this
 * thread, and only then performs a restart that request_restart recorded under the core's mutex.
 */
#include "shell/app.hpp"

#include <algorithm>
#include <iostream>
#include <utility>

#include "app_core.hpp"
#include "page_channel.hpp"
#include "shell/utf8_path.hpp"

namespace shell {

// ---- AppHandle ----

const AppConfig& AppHandle::config() const { return core_->config; }
const std::vector<std::string>& AppHandle::args() const { return core_->args; }
Platform& AppHandle::platform() const { return *core_->platform; }
StateStore& AppHandle::store() const { return *core_->store; }
const std::vector<std::shared_ptr<Facility>>& AppHandle::facilities() const { return core_->facilities; }

std::shared_ptr<Window> AppHandle::get_window(std::string_view label) const {
  return core_->platform->find_window(label);
}

std::optional<Image> AppHandle::default_window_icon() const { return core_->config.default_window_icon; }

void AppHandle::request_exit(int code) const {
  // False means no loop took the request; the process then ends through std::exit, with no Exit
  // event and no close of the platform.
  if (!core_->platform->request_exit(code)) {
    // Nothing to deliver the request to: end the process the platform's way.
    core_->platform->log(core_->config.log_prefix + "exit request could not be delivered; ending now");
    std::exit(code);
  }
}

void AppHandle::request_restart() const {
  // The state that decides the arguments is the one the owner sees when the restart is asked
  // for; once the loop ends, the windows are gone.
  std::vector<std::string> args;
  // Capturing by reference is sound because run_and_wait returns only after the lambda has run.
  core_->platform->run_and_wait([&] { args = relaunch_arguments(); });
  {
    std::lock_guard lock(core_->mutex);
    // An empty answer falls back to the start arguments: a relaunch function returning {} restarts
    // with core_->args.
    core_->restart_args = args.empty() ? core_->args : std::move(args);
  }
  // Set after the arguments are stored and before the exit request, so run finds both once the
  // loop has ended.
  core_->restart_requested = true;
  request_exit(0);
}

std::vector<std::string> AppHandle::relaunch_arguments() const {
  // Without a relaunch function the start arguments come back unchanged.
  if (!core_->relaunch) return core_->args;
  AppHandle self(core_);
  return core_->relaunch(self);
}

Result<std::filesystem::path> AppHandle::resolve_resource(std::string_view relative) const {
  auto dir = core_->platform->resource_dir();
  if (!dir) return dir.error();
  // Separators as the platform writes them, so that logged paths read as one path.
  return (dir.value() / utf8_path(relative)).make_preferred();
}

void AppHandle::log(std::string_view line) const { core_->platform->log(line); }

void AppHandle::keep(std::shared_ptr<void> object) const {
  std::lock_guard lock(core_->mutex);
  // Held until run has ended the loop; it releases them before the platform closes.
  core_->kept.push_back(std::move(object));
}

void AppHandle::set_installer_restarts(std::function<bool()> installer_restarts) const {
  std::lock_guard lock(core_->mutex);
  core_->installer_restarts = std::move(installer_restarts);
}

void AppHandle::set_restart_handler(std::function<void(const std::vector<std::string>&)> handler) const {
  std::lock_guard lock(core_->mutex);
  core_->restart_handler = std::move(handler);
}

// ---- Builder ----

Builder& Builder::facility(std::shared_ptr<Facility> f) {
  facilities_.push_back(std::move(f));
  return *this;
}

Builder& Builder::command(const std::string& name, CommandHandler handler) {
  router_.add(name, std::move(handler));
  return *this;
}

Builder& Builder::setup(SetupFn fn) {
  setup_ = std::move(fn);
  return *this;
}

Builder& Builder::on_window_event(WindowEventFn fn) {
  window_event_ = std::move(fn);
  return *this;
}

Builder& Builder::relaunch_arguments(RelaunchArgsFn fn) {
  relaunch_ = std::move(fn);
  return *this;
}

Result<App> Builder::build(AppConfig config, std::vector<std::string> args, std::unique_ptr<Platform> platform) {
  auto core = std::make_shared<AppCore>();
  if (!platform) return Error{"no platform to run on"};
  core->platform = std::move(platform);
  core->config = std::move(config);
  core->args = std::move(args);
  core->store = store_;
  core->setup = setup_;
  core->window_event = window_event_;
  core->relaunch = relaunch_;
  // A copy: commands added to the builder after this are not in this application's router.
  core->router = router_;
  core->router.set_capabilities(core->config.capabilities);

  // Looked for only after the program name; when found, the returned App carries the status and
  // run starts no loop, so neither the display nor any facility is touched.
  if (core->args.size() > 1 && std::find(core->args.begin() + 1, core->args.end(), kSelfCheckFlag) != core->args.end()) {
    // Status 1, not a failed build's: nobody is there to be told at night, only the installer.
    if (auto checked = core->platform->self_check(); !checked) {
      std::cerr << core->config.log_prefix << "self-check failed: " << checked.error().message << std::endl;
      core->early_exit = 1;
      return App(core);
    }
    // A passed check prints the product name and version on standard output and ends with status
    // 0.
    std::cout << core->config.product_name << " " << core->config.version << std::endl;
    core->early_exit = 0;
    return App(core);
  }
  // Opened before the first facility's init, so a missing display fails the build with no facility
  // started.
  if (auto display = core->platform->open_display(); !display) return display.error();

  AppHandle handle(core);
  // Facilities are registered one by one so that a facility sees the ones before it.
  for (auto& f : facilities_) {
    core->facilities.push_back(f);
    auto outcome = f->init(handle);
    if (!outcome) return Error{f->name() + ": " + outcome.error().message};
    // A status means stop now: later facilities are neither initialised nor listed, and this one
    // registers no commands.
    if (outcome.value()) {
      core->early_exit = outcome.value();
      return App(core);
    }
    f->register_commands(core->router);
  }
  return App(core);
}

// ---- App ----

std::optional<int> App::early_exit() const { return core_->early_exit; }

int App::run(RunEventFn on_run_event) {
  // No loop runs and no run event is delivered.
  if (core_->early_exit) return *core_->early_exit;
  AppHandle handle(core_);
  auto core = core_;

  // Facilities hear each run event in registration order, then the program's own handler.
  auto deliver = [core, handle, on_run_event](const RunEvent& event) mutable {
    for (auto& f : core->facilities) f->on_run_event(handle, event);
    if (on_run_event) on_run_event(handle, event);
  };

  LoopCallbacks callbacks;
  callbacks.on_ready = [core, handle, deliver]() mutable {
    for (const auto& window : core->config.windows) {
      auto created = core->platform->create_window(window);
      // A window that fails is logged and skipped; the rest are still made and setup still runs.
      if (!created) {
        core->platform->log(core->config.log_prefix + "unable to create window " + window.label + ": " +
                            created.error().message);
      }
    }
    if (core->setup) {
      auto done = core->setup(handle);
      if (!done) {
        core->platform->log(core->config.log_prefix + "setup failed: " + done.error().message);
        // Ends the process from inside the loop, with no Exit event and no close of the platform.
        std::exit(1);
      }
    }
    deliver(RunEvent{RunEventKind::Ready, 0});
  };
  callbacks.on_exit_requested = [deliver](int code) mutable { deliver(RunEvent{RunEventKind::ExitRequested, code}); };
  callbacks.on_window_event = [core, handle](const std::string& label, WindowEvent& event) mutable {
    auto window = core->platform->find_window(label);
    // Events for a label with no registered window, or with no handler set, are dropped.
    if (window && core->window_event) core->window_event(handle, *window, event);
  };
  callbacks.on_page_message = [core, handle](const PageMessage& message) mutable {
    dispatch_page_message(handle, core->router, message);
  };
  callbacks.on_handover = [core, handle](std::vector<std::string> args, std::string cwd) mutable {
    // Each facility gets the handover, in registration order.
    for (auto& f : core->facilities) f->on_handover(handle, args, cwd);
  };

  const int code = core->platform->run(std::move(callbacks));
  // Delivered while the platform is still open, so a facility can wait for its workers before
  // anything is freed.
  deliver(RunEvent{RunEventKind::Exit, code});
  // The toolkit's objects go now, on this thread: the last handle to the application may be
  // dropped later by any thread (a bridge watcher), which must not be the one to free them.
  std::vector<std::shared_ptr<void>> kept;
  {
    std::lock_guard lock(core->mutex);
    kept.swap(core->kept);
  }
  // Destructors run here, outside the lock, so one that takes the core's mutex cannot block.
  kept.clear();
  core->platform->close();

  if (core->restart_requested) {
    std::function<void(const std::vector<std::string>&)> restart;
    std::function<bool()> installer_restarts;
    std::vector<std::string> args;
    {
      std::lock_guard lock(core->mutex);
      restart = core->restart_handler;
      installer_restarts = core->installer_restarts;
      args = core->restart_args;
    }
    // Restarts only when a handler was set and the installer does not say it starts the program
    // itself; with no handler the program simply ends.
    if (restart && !(installer_restarts && installer_restarts())) restart(args);
  }
  // The loop's exit code is returned whether or not a restart ran.
  return code;
}

}  // namespace shell
