#pragma once
// A stop asked for on one thread and answered by a transfer on another. The transfer reads the
// flag between its steps; a step that may wait long on the server also registers an action
// that breaks the wait at once (on Windows, closing the request).

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace shell {

class StopSignal {
 public:
  // Removes its action when it goes; once it has gone, the action is not running and never runs.
  class Registration {
   public:
    Registration() = default;
    Registration(Registration&& other) noexcept;
    Registration& operator=(Registration&& other) noexcept;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration();

   private:
    friend class StopSignal;
    Registration(StopSignal* signal, std::uint64_t id) : signal_(signal), id_(id) {}
    StopSignal* signal_ = nullptr;
    std::uint64_t id_ = 0;
  };

  StopSignal() = default;
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  // Sets the flag, then runs each registered action once. Any thread, any number of calls.
  void stop();
  bool stopped() const { return stopped_.load(); }

  // Runs `action` on stop(), or now when the stop came already. The action must be short:
  // stop() and the registration's end wait for it.
  [[nodiscard]] Registration on_stop(std::function<void()> action);

 private:
  void remove(std::uint64_t id);

  std::atomic<bool> stopped_{false};
  std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, std::function<void()>> actions_;
};

}  // namespace shell
