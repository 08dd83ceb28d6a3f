#pragma once
// Calls on the page channel as a page makes them, for unit tests on the fake platform: send()
// posts one from a window, Answers collects the answers, which may come from worker threads.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "shell/json.hpp"
#include "support/fake_platform.hpp"

namespace testing_support {

struct Answers {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<shell::Json> got;

  std::function<void(std::string)> collector() {
    return [this](std::string text) {
      std::lock_guard lock(mutex);
      got.push_back(shell::Json::parse(text));
      changed.notify_all();
    };
  }
  shell::Json wait_for(std::size_t n) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(30), [&] { return got.size() >= n; });
    return got.size() >= n ? got[n - 1] : shell::Json("no answer");
  }
};

inline void send(FakePlatform& p, Answers& answers, const shell::Json& message, const std::string& window = "main") {
  p.deliver_page_message(shell::PageMessage{window, message.dump(), answers.collector()});
}

}  // namespace testing_support
