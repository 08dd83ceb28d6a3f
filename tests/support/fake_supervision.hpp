#pragma once
// Stand-ins for driving the bridge supervisor in unit tests: child processes whose events the
// test sends by hand, and a clock, sleep and thread starter the test controls.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "shell/child_process.hpp"
#include "supervisor.hpp"

namespace testing_support {

// Waits on a condition under `mutex`/`cv` for at most ten seconds.
template <class Pred>
bool wait_until(std::mutex& mutex, std::condition_variable& cv, Pred pred) {
  std::unique_lock lock(mutex);
  return cv.wait_for(lock, std::chrono::seconds(10), pred);
}

class FakeChildProcesses : public shell::ChildProcesses {
 public:
  // --- knobs ---
  std::optional<std::string> refuse;       // spawn fails with this text
  std::optional<std::string> kill_error;   // kill_tree fails with this text
  bool hold_kills = false;                 // kill_tree waits for release_kills()
  bool hold_spawns = false;                // spawn waits for release_spawns()
  std::vector<std::uint32_t> leftovers;    // what stop_leftovers says it stopped
  std::optional<std::string> leftover_error;  // stop_leftovers fails with this text

  shell::Result<shell::SpawnedChild> spawn(const shell::CommandSpec& spec) override {
    std::unique_lock lock(mutex_);
    specs_.push_back(spec);
    cv_.notify_all();
    cv_.wait(lock, [&] { return !hold_spawns; });
    if (refuse) return shell::make_error(*refuse);
    auto [sender, receiver] = shell::make_child_event_channel();
    const auto pid = static_cast<std::uint32_t>(4000 + senders_.size());
    if (closed_) {
      senders_.emplace_back(std::nullopt);  // the sender goes away now: the channel is closed
    } else {
      senders_.emplace_back(std::move(sender));
    }
    return shell::SpawnedChild{receiver, std::make_unique<Child>(*this, pid)};
  }

  shell::Result<std::vector<std::uint32_t>> stop_leftovers(const std::filesystem::path& program) override {
    std::lock_guard lock(mutex_);
    // Its own place in the order of starts: "leftovers" then the start it came before.
    leftover_calls_.emplace_back(program, specs_.size());
    if (leftover_error) return shell::make_error(*leftover_error);
    return leftovers;
  }

  shell::Result<void> kill_tree(std::uint32_t pid) override {
    std::unique_lock lock(mutex_);
    kills_.push_back(pid);
    cv_.notify_all();
    cv_.wait(lock, [&] { return !hold_kills; });
    if (kill_error) return shell::make_error(*kill_error);
    return {};
  }

  // --- driving ---
  void send(std::size_t child, shell::ChildEvent event) {
    std::lock_guard lock(mutex_);
    if (senders_.at(child)) senders_.at(child)->send(std::move(event));
  }
  void end(std::size_t child, std::optional<std::int32_t> code) {
    send(child, shell::ChildTerminated{code, code ? std::nullopt : std::optional<int>(9)});
  }
  void release_kills() {
    std::lock_guard lock(mutex_);
    hold_kills = false;
    cv_.notify_all();
  }
  void set_hold_spawns(bool hold) {
    std::lock_guard lock(mutex_);
    hold_spawns = hold;
    cv_.notify_all();
  }
  // Closes every channel, and those of later starts at once, so that no watcher waits.
  void close_all() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (auto& s : senders_) s.reset();
  }

  // --- what happened ---
  bool wait_for_spawns(std::size_t n) { return wait_until(mutex_, cv_, [&] { return specs_.size() >= n; }); }
  bool wait_for_kills(std::size_t n) { return wait_until(mutex_, cv_, [&] { return kills_.size() >= n; }); }
  std::vector<shell::CommandSpec> specs() const {
    std::lock_guard lock(mutex_);
    return specs_;
  }
  std::vector<std::uint32_t> kills() const {
    std::lock_guard lock(mutex_);
    return kills_;
  }
  // Each stop_leftovers call: the program, and how many starts came before it.
  std::vector<std::pair<std::filesystem::path, std::size_t>> leftover_calls() const {
    std::lock_guard lock(mutex_);
    return leftover_calls_;
  }
  std::vector<std::uint32_t> terminated() const {
    std::lock_guard lock(mutex_);
    return terminated_;
  }

 private:
  struct Child : shell::ChildHandle {
    Child(FakeChildProcesses& owner, std::uint32_t pid) : owner_(owner), pid_(pid) {}
    std::uint32_t pid() const override { return pid_; }
    shell::Result<void> write_stdin(std::string_view) override { return {}; }
    shell::Result<void> terminate() override {
      std::lock_guard lock(owner_.mutex_);
      owner_.terminated_.push_back(pid_);
      return {};
    }
    FakeChildProcesses& owner_;
    std::uint32_t pid_;
  };

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<shell::CommandSpec> specs_;
  std::vector<std::optional<shell::ChildEventSender>> senders_;
  std::vector<std::uint32_t> kills_;
  std::vector<std::uint32_t> terminated_;
  std::vector<std::pair<std::filesystem::path, std::size_t>> leftover_calls_;
  bool closed_ = false;
};

// A clock that moves only when told, a sleep that returns at once (or waits for the test),
// and threads that the test joins before it ends.
class ManualRuntime {
 public:
  ostrel::SupervisorRuntime runtime() {
    return {
        [this] {
          std::lock_guard lock(mutex_);
          return now_;
        },
        [this](std::chrono::seconds delay) {
          std::unique_lock lock(mutex_);
          sleeps_.push_back(delay);
          cv_.notify_all();
          cv_.wait(lock, [&] { return !hold_sleeps_; });
        },
        [this](std::function<void()> task) {
          std::lock_guard lock(mutex_);
          threads_.emplace_back(std::move(task));
          cv_.notify_all();
        },
    };
  }

  void advance(std::chrono::steady_clock::duration d) {
    std::lock_guard lock(mutex_);
    now_ += d;
  }
  void hold_sleeps() {
    std::lock_guard lock(mutex_);
    hold_sleeps_ = true;
  }
  void release_sleeps() {
    std::lock_guard lock(mutex_);
    hold_sleeps_ = false;
    cv_.notify_all();
  }
  bool wait_for_sleeps(std::size_t n) { return wait_until(mutex_, cv_, [&] { return sleeps_.size() >= n; }); }
  std::vector<std::chrono::seconds> sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }
  bool wait_for_threads(std::size_t n) {
    return wait_until(mutex_, cv_, [&] { return started_ + threads_.size() >= n; });
  }
  std::size_t threads_started() const {
    std::lock_guard lock(mutex_);
    return started_ + threads_.size();
  }

  // Joins every thread started so far, and those they start, until none is left.
  void join_all() {
    for (;;) {
      std::vector<std::thread> batch;
      {
        std::lock_guard lock(mutex_);
        started_ += threads_.size();
        batch.swap(threads_);
      }
      if (batch.empty()) return;
      for (auto& t : batch) t.join();
    }
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::time_point(std::chrono::hours(1));
  std::vector<std::chrono::seconds> sleeps_;
  std::vector<std::thread> threads_;
  std::size_t started_ = 0;
  bool hold_sleeps_ = false;
};

}  // namespace testing_support
