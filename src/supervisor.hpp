#pragma once
// Keeps the bridge service running as a child of this program: starts it, relays its output
// to the log, starts it again with a growing delay whenever it ends, and stops it together
// with everything it started when the program is asked to exit.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "shell/app.hpp"
#include "shell/child_process.hpp"

namespace ostrel {

// The clock, the sleep and the threads the supervisor runs on; tests give their own to drive
// the restart schedule without waiting.
struct SupervisorRuntime {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::seconds)> sleep;
  // Runs the task on a thread of its own that nobody waits for.
  std::function<void(std::function<void()>)> start_thread;

  static SupervisorRuntime system();
};

// How a bridge child ended, as the supervisor saw it.
struct SidecarExit {
  std::chrono::system_clock::time_point at;
  std::optional<std::int32_t> code;  // none when a signal ended it
  std::optional<int> signal;
};

// The supervisor's one record, registered empty before the application is built. The two
// locks are never held together.
struct SidecarState {
  explicit SidecarState(SupervisorRuntime rt = SupervisorRuntime::system()) : runtime(std::move(rt)) {}

  std::mutex child_mutex;
  std::unique_ptr<shell::ChildHandle> child;  // guarded by child_mutex
  // A start is between its check and its store (inside posix_spawn, say): a stop waits for it,
  // so that it can never return while a bridge is still coming. Guarded by child_mutex.
  bool spawning = false;
  std::condition_variable spawn_settled;

  std::mutex restarts_mutex;
  std::uint32_t restarts = 0;  // guarded by restarts_mutex
  // For support: every restart since the program started (`restarts` starts over after a long
  // run), and the last end of a child. Guarded by restarts_mutex.
  std::uint64_t restarts_so_far = 0;
  std::optional<SidecarExit> last_exit;

  // Set once the bridge is being stopped for good; never cleared.
  std::atomic<bool> shutting_down{false};

  const SupervisorRuntime runtime;
};

// The bridge service as the supervisor sees it now, for support.
struct SidecarView {
  bool running = false;  // a child is held
  std::uint64_t restarts = 0;
  std::optional<SidecarExit> last_exit;
};
SidecarView sidecar_view(const shell::AppHandle& app);

// Starts the bridge service unless one is held or being started already, or the stop has
// begun; first stops a bridge an earlier copy of the program left running from the same path.
// Every failure is logged and ends the attempt; none is retried.
void spawn_sidecar(const shell::AppHandle& app);

// Stops the bridge service and everything it started, for good, after waiting for a start in
// flight. Any number of calls.
void kill_sidecar(const shell::AppHandle& app);

// Decides on and carries out the restart after a child ended; runs on a thread of its own.
void on_sidecar_terminated(shell::AppHandle app, std::chrono::nanoseconds uptime);

// Relays one child's output to the log until it ends; runs on a thread of its own.
void watch_sidecar(shell::AppHandle app, std::chrono::steady_clock::time_point started,
                   shell::ChildEventReceiver events);

}  // namespace ostrel
