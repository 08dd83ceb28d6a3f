#pragma once
// How often a window reloads its page after the web process behind it died. A web process that
// dies again at every start (a driver it cannot use, memory it cannot get) would otherwise be
// started again for ever, and the window would flicker between a blank view and a crash.

#include <chrono>
#include <cstddef>
#include <deque>

namespace shell {

class ReloadLimit {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr std::size_t kMaxReloads = 3;
  static constexpr Clock::duration kWindow = std::chrono::seconds(60);

  // A web process died at `now`: true when the page may be reloaded, which then counts; false
  // once kMaxReloads reloads fall within the kWindow before `now`.
  bool allow(Clock::time_point now) {
    while (!recent_.empty() && now - recent_.front() >= kWindow) recent_.pop_front();
    if (recent_.size() >= kMaxReloads) return false;
    recent_.push_back(now);
    return true;
  }

  // The owner asked to try again: the reloads before it no longer count.
  void reset() { recent_.clear(); }

 private:
  std::deque<Clock::time_point> recent_;
};

}  // namespace shell
