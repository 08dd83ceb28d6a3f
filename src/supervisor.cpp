#include "supervisor.hpp"

#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "restart_schedule.hpp"
#include "utf8_lossy.hpp"

namespace ostrel {
namespace {

// The bridge executable, relative to the resource folder (the folder of this executable).
constexpr const char* kBridgeExecutable = "bridge/ostrel-bridge";
constexpr const char* kManagedVariable = "OSTREL_MANAGED_BY_SHELL";

// Log texts.
constexpr const char* kStdoutPrefix = "[bridge] ";
constexpr const char* kStderrPrefix = "[bridge:err] ";
constexpr const char* kUnresolved = "[ostrel] no se pudo resolver la ruta del servicio: ";
constexpr const char* kMissingBefore = "[ostrel] el servicio NO está en el bundle: ";
constexpr const char* kMissingAfter =
    " — falta el recurso `bridge/` (recursos del bundle: OSTREL_BUNDLE_DIR en src/CMakeLists.txt y "
    "tools/devbridge/CMakeLists.txt) o el build no copió a `bridge/` el ejecutable compilado del servicio";
constexpr const char* kSpawnFailed = "[ostrel] failed to spawn sidecar: ";
constexpr const char* kTerminated = "[ostrel] sidecar terminated: ";
constexpr const char* kKillFailed = "[ostrel] taskkill falló: ";
constexpr const char* kNoFacility = "the child-process facility is not registered";
constexpr const char* kLeftoverStopped = "[ostrel] stopped a bridge an earlier copy left running: process ";
constexpr const char* kLeftoverFailed = "[ostrel] unable to stop a bridge an earlier copy left running: ";

std::string restart_line(const RestartPlan& plan) {
  return "[ostrel] el servicio murió tras " + std::to_string(plan.uptime_seconds) + "s — reintento #" +
         std::to_string(plan.number) + " en " + std::to_string(plan.delay_seconds) + "s";
}

std::string terminated_line(const shell::ChildTerminated& end) {
  return kTerminated + (end.code ? "Some(" + std::to_string(*end.code) + ")" : std::string("None"));
}

// True when the path's metadata can be read (a dangling link is missing).
bool metadata_readable(const std::filesystem::path& path) {
  std::error_code ec;
  auto status = std::filesystem::status(path, ec);
  return !ec && status.type() != std::filesystem::file_type::not_found;
}

// The child's whole tree first, then the child itself through its handle.
void stop_child(const shell::AppHandle& app, shell::ChildProcesses& children,
                std::unique_ptr<shell::ChildHandle> child) {
  auto killed = children.kill_tree(child->pid());
  if (!killed) app.log(kKillFailed + killed.error().message);
  // Its failure is not worth a line: the tree kill has already done the work.
  (void)shell::force_terminate(std::move(child));
}

}  // namespace

SupervisorRuntime SupervisorRuntime::system() {
  return {
      [] { return std::chrono::steady_clock::now(); },
      [](std::chrono::seconds delay) { std::this_thread::sleep_for(delay); },
      [](std::function<void()> task) {
        try {
          std::thread(std::move(task)).detach();
        } catch (const std::system_error&) {
          // Out of threads: the program goes on; this task is lost with the child it served.
        }
      },
  };
}

namespace {

// Clears `spawning` when a start ends, however it ends, and wakes a stop waiting for it.
class SpawnInFlight {
 public:
  explicit SpawnInFlight(SidecarState& state) : state_(state) {}
  SpawnInFlight(const SpawnInFlight&) = delete;
  SpawnInFlight& operator=(const SpawnInFlight&) = delete;
  ~SpawnInFlight() { settle(); }

  void settle() {
    if (settled_) return;
    settled_ = true;
    {
      std::lock_guard lock(state_.child_mutex);
      state_.spawning = false;
    }
    state_.spawn_settled.notify_all();
  }

 private:
  SidecarState& state_;
  bool settled_ = false;
};

}  // namespace

void spawn_sidecar(const shell::AppHandle& app) {
  auto state = app.state<SidecarState>();
  if (!state) return;
  {
    std::lock_guard lock(state->child_mutex);
    if (state->child || state->spawning) return;
    // Nothing starts once the stop has begun: the stop sets the flag before it takes this lock.
    if (state->shutting_down.load(std::memory_order_seq_cst)) return;
    state->spawning = true;
  }
  SpawnInFlight in_flight(*state);

  auto path = app.resolve_resource(shell::executable_name(kBridgeExecutable));
  if (!path) {
    app.log(kUnresolved + path.error().message);
    return;
  }
  if (!metadata_readable(path.value())) {
    app.log(kMissingBefore + path.value().string() + kMissingAfter);
    return;
  }

  auto children = app.facility<shell::ChildProcesses>();
  if (!children) {
    app.log(std::string(kSpawnFailed) + kNoFacility);
    return;
  }
  // One left behind by a copy that crashed would keep the port: the new one could not serve,
  // and the page would talk to the stale one.
  auto leftovers = children->stop_leftovers(path.value());
  if (!leftovers) app.log(kLeftoverFailed + leftovers.error().message);
  for (std::uint32_t pid : leftovers ? leftovers.value() : std::vector<std::uint32_t>{}) {
    app.log(kLeftoverStopped + std::to_string(pid));
  }
  auto spawned = children->spawn({path.value(), {}, {{kManagedVariable, "1"}}, std::nullopt});
  if (!spawned) {
    app.log(kSpawnFailed + spawned.error().message);
    return;
  }

  std::unique_ptr<shell::ChildHandle> replaced;
  std::unique_ptr<shell::ChildHandle> unwanted;
  {
    std::lock_guard lock(state->child_mutex);
    // A stop that began while this child was being started waits for `spawning` to clear; the
    // child is stopped here first, so the stop never returns before it is gone.
    if (state->shutting_down.load(std::memory_order_seq_cst)) {
      unwanted = std::move(spawned.value().child);
    } else {
      replaced = std::exchange(state->child, std::move(spawned.value().child));
    }
  }
  replaced.reset();  // released, not terminated
  if (unwanted) {
    stop_child(app, *children, std::move(unwanted));
    return;
  }
  // The start is over once the child is held: a child that ends at once must find no start in
  // flight, or its restart would be taken for a second start and dropped.
  in_flight.settle();
  const auto started = state->runtime.now();
  state->runtime.start_thread([app, started, events = spawned.value().events] {
    watch_sidecar(app, started, events);
  });
}

void watch_sidecar(shell::AppHandle app, std::chrono::steady_clock::time_point started,
                   shell::ChildEventReceiver events) {
  auto state = app.state<SidecarState>();
  const SupervisorRuntime runtime = state ? state->runtime : SupervisorRuntime::system();
  while (auto event = events.recv()) {
    if (auto* out = std::get_if<shell::ChildStdout>(&*event)) {
      app.log(kStdoutPrefix + utf8_lossy(out->bytes));
    } else if (auto* err = std::get_if<shell::ChildStderr>(&*event)) {
      app.log(kStderrPrefix + utf8_lossy(err->bytes));
    } else if (auto* end = std::get_if<shell::ChildTerminated>(&*event)) {
      app.log(terminated_line(*end));
      if (state) {
        std::lock_guard lock(state->restarts_mutex);
        state->last_exit = SidecarExit{std::chrono::system_clock::now(), end->code, end->signal};
      }
      const auto uptime = std::max(runtime.now() - started, std::chrono::steady_clock::duration::zero());
      const auto uptime_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(uptime);
      runtime.start_thread([app, uptime_ns] { on_sidecar_terminated(app, uptime_ns); });
      return;
    }
    // A read error is dropped; the watcher goes on.
  }
}

void on_sidecar_terminated(shell::AppHandle app, std::chrono::nanoseconds uptime) {
  auto state = app.state<SidecarState>();
  if (!state) return;
  {
    std::unique_ptr<shell::ChildHandle> ended;
    std::lock_guard lock(state->child_mutex);
    ended = std::move(state->child);
  }

  RestartPlan plan;
  {
    std::lock_guard lock(state->restarts_mutex);
    if (state->shutting_down.load(std::memory_order_seq_cst)) return;
    plan = plan_restart(state->restarts, uptime);
    state->restarts = plan.number;
    ++state->restarts_so_far;
  }

  app.log(restart_line(plan));
  state->runtime.sleep(std::chrono::seconds(plan.delay_seconds));
  if (state->shutting_down.load(std::memory_order_seq_cst)) return;
  spawn_sidecar(app);
}

SidecarView sidecar_view(const shell::AppHandle& app) {
  SidecarView view;
  auto state = app.state<SidecarState>();
  if (!state) return view;
  {
    std::lock_guard lock(state->child_mutex);
    view.running = state->child != nullptr;
  }
  std::lock_guard lock(state->restarts_mutex);
  view.restarts = state->restarts_so_far;
  view.last_exit = state->last_exit;
  return view;
}

void kill_sidecar(const shell::AppHandle& app) {
  auto state = app.state<SidecarState>();
  if (!state) return;
  state->shutting_down.store(true, std::memory_order_seq_cst);

  std::unique_lock lock(state->child_mutex);
  state->spawn_settled.wait(lock, [&] { return !state->spawning; });
  std::unique_ptr<shell::ChildHandle> child = std::move(state->child);
  if (!child) return;

  auto children = app.facility<shell::ChildProcesses>();
  if (!children) {
    app.log(std::string(kKillFailed) + kNoFacility);
    (void)shell::force_terminate(std::move(child));
    return;
  }
  stop_child(app, *children, std::move(child));
}

}  // namespace ostrel
