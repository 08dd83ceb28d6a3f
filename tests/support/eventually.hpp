#pragma once
// Waiting in tests for something another process or thread does: a hang guard with a generous
// limit, never a speed check.

#include <chrono>
#include <functional>
#include <thread>

namespace testing_support {

// Polls `condition` every `interval` until it holds or `limit` has passed; returns its last value.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::steady_clock::duration limit = std::chrono::seconds(10),
                       std::chrono::steady_clock::duration interval = std::chrono::milliseconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(interval);
  }
  return true;
}

}  // namespace testing_support
