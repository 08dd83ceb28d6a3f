// The stop a transfer answers from another thread: its actions run once, at the stop or at once
// when the stop came first, never after their registration ended, and a registration that ends
// while its action runs waits for it (on Windows the action closes a handle the transfer owns).

#include "updater/stop_signal.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace {

TEST(StopSignal, RunsEachActionOnceAtTheStopOrAtOnceWhenItCameFirst) {
  shell::StopSignal signal;
  int kept = 0;
  int ended = 0;
  auto registration = signal.on_stop([&] { ++kept; });
  { auto gone = signal.on_stop([&] { ++ended; }); }
  EXPECT_FALSE(signal.stopped());
  EXPECT_EQ(kept, 0);

  signal.stop();
  signal.stop();
  EXPECT_TRUE(signal.stopped());
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(ended, 0);

  int late = 0;
  auto after = signal.on_stop([&] { ++late; });
  EXPECT_EQ(late, 1);
  signal.stop();
  EXPECT_EQ(late, 1);
}

TEST(StopSignal, ARegistrationEndingDuringItsActionWaitsForIt) {
  shell::StopSignal signal;
  std::promise<void> action_started;
  std::promise<void> let_action_end;
  auto may_end = let_action_end.get_future();
  std::atomic<bool> action_done{false};
  auto registration = std::make_unique<shell::StopSignal::Registration>(signal.on_stop([&] {
    action_started.set_value();
    may_end.wait();
    action_done = true;
  }));

  std::thread stopper([&] { signal.stop(); });
  action_started.get_future().wait();
  std::atomic<bool> ended_early{false};
  std::thread ender([&] {
    registration.reset();
    ended_early = !action_done;
  });
  // Time for the ender to reach the registration's end while the action still runs.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  let_action_end.set_value();
  ender.join();
  stopper.join();
  EXPECT_FALSE(ended_early);
}

}  // namespace
