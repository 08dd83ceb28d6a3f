#pragma once
// The waiting half of a platform's run_and_wait: the job goes through the platform's `post`, and
// the caller waits until it has run or the loop has stopped.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace shell {

template <class Post>
void post_and_wait(Post&& post, const std::atomic<bool>& running, std::function<void()> fn) {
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
  while (!handoff->done && running) handoff->cv.wait_for(lock, std::chrono::milliseconds(100));
}

}  // namespace shell
