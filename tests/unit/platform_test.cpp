// What every platform shares: the first exit request wins and is handled once, other threads
// reach the loop through run_and_wait (and never wait on a loop that has ended), a page message
// before the loop is answered "not ready", window labels are unique, and the folders and the
// failed-build line come out the same on every OS. A small platform with a real loop on its own
// thread stands in for the toolkit.

#include "shell/platform.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "support/fake_platform.hpp"

namespace {

using namespace std::chrono_literals;

// A loop of its own: a queue of jobs run by whichever thread called run().
class QueuePlatform : public shell::Platform {
 public:
  // The default executable lies under /opt/o, so resource_dir resolves to /opt/o. Passing an Error
  // instead lets the folder test watch resource_dir fail.
  explicit QueuePlatform(shell::AppConfig config = {},
                         shell::Result<std::filesystem::path> executable = std::filesystem::path("/opt/o/program"))
      : shell::Platform(std::move(config), executable) {}

  // Every claim answers Primary, so run goes on to the loop in each test.
  shell::Result<shell::InstanceRole> claim_single_instance(const std::vector<std::string>&) override {
    return shell::InstanceRole::Primary;
  }
  // Any thread may call this. The job is queued under the mutex and one waiter is woken, so
  // run_loop takes jobs in the order they were posted.
  void post(std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(fn));
    cv_.notify_one();
  }
  // Compares against the id run_loop records. Before run and after the loop ends it holds the
  // default id, so no thread counts as the UI thread then.
  bool on_ui_thread() const override { return std::this_thread::get_id() == loop_thread_; }
  // Menus and the tray always fail here; none of these tests build them.
  shell::Result<std::shared_ptr<shell::MenuItem>> create_menu_item(const std::string&, const std::string&, bool) override {
    return shell::make_error("no menus");
  }
  shell::Result<std::shared_ptr<shell::Menu>> create_menu(std::vector<std::shared_ptr<shell::MenuItem>>) override {
    return shell::make_error("no menus");
  }
  shell::Result<std::shared_ptr<shell::TrayIcon>> create_tray(shell::TraySpec, shell::TrayCallbacks) override {
    return shell::make_error("no tray");
  }

  // lines gathers every write_log call, made keeps every window make_window built, and destroyed
  // counts destroy() calls made through each window's reference to it.
  std::vector<std::string> lines;
  std::vector<std::shared_ptr<testing_support::FakeWindow>> made;
  int destroyed = 0;

 protected:
  // deliver_ready runs before the lock is taken, so on_ready and any thread it starts can call
  // post without blocking on the mutex.
  void run_loop() override {
    loop_thread_ = std::this_thread::get_id();
    deliver_ready();
    std::unique_lock lock(mutex_);
    while (!quit_) {
      // Each wake, spurious or not, goes back to the quit_ check before looking at the queue.
      if (jobs_.empty()) {
        cv_.wait(lock);
        continue;
      }
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      // The lock is released while the job runs, so the job may itself call post, which locks the
      // same mutex. A quit_loop made inside a job is seen at the next quit_ check.
      lock.unlock();
      job();
      lock.lock();
    }
    // Resetting the id makes on_ui_thread false for every thread once the loop has returned.
    loop_thread_ = std::thread::id();
  }
  void quit_loop() override { quit_ = true; }  // on the loop's thread, between jobs
  shell::Result<std::shared_ptr<shell::Window>> make_window(const shell::WindowConfig& config) override {
    struct Window : testing_support::FakeWindow {
      Window(std::string label, int& destroyed) : FakeWindow(std::move(label)), destroyed_(destroyed) {}
      void destroy() override { ++destroyed_; }
      int& destroyed_;
    };
    // The window is also kept in made, so find_window's result can be compared with the very
    // object built here.
    auto window = std::make_shared<Window>(config.label, destroyed);
    made.push_back(window);
    return std::shared_ptr<shell::Window>(window);
  }
  // cache_dir appends the configured identifier to this folder, as the folder test checks.
  shell::Result<std::filesystem::path> user_cache_folder() override { return std::filesystem::path("/home/u/.cache"); }
  void write_log(std::string_view line) override { lines.emplace_back(line); }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool quit_ = false;
  // Atomic because on_ui_thread reads it from other threads while run_loop writes it.
  std::atomic<std::thread::id> loop_thread_{};
};

// Trace: the request before run is refused. Inside on_ready, the other thread's 7 is taken first.
// The loop thread's 3 is accepted but never reaches on_exit_requested. run returns 7, handled
// holds only 7, and after run every request is refused again.
TEST(Platform, TheFirstExitRequestWinsAndIsHandledOnce) {
  QueuePlatform platform;
  EXPECT_FALSE(platform.request_exit(4)) << "no loop runs yet to take it";
  std::vector<int> handled;
  shell::LoopCallbacks callbacks;
  callbacks.on_ready = [&] {
    std::thread other([&] { EXPECT_TRUE(platform.request_exit(7)); });
    other.join();
    EXPECT_TRUE(platform.request_exit(3));  // the loop is still running: taken, and ignored
  };
  callbacks.on_exit_requested = [&](int code) { handled.push_back(code); };
  EXPECT_EQ(platform.run(std::move(callbacks)), 7);
  EXPECT_EQ(handled, std::vector<int>{7});
  EXPECT_FALSE(platform.request_exit(0)) << "the loop has ended";
}

// The worker's run_and_wait runs its job on the loop thread and returns, and only then does the
// worker end the loop. Called after run has returned, run_and_wait must return without running the
// job.
TEST(Platform, AnotherThreadRunsOnTheLoopAndNeverWaitsOnALoopThatHasEnded) {
  QueuePlatform platform;
  std::thread::id ran_on;
  std::thread::id loop_thread;
  std::thread worker;
  shell::LoopCallbacks callbacks;
  callbacks.on_ready = [&] {
    loop_thread = std::this_thread::get_id();
    worker = std::thread([&] {
      platform.run_and_wait([&] { ran_on = std::this_thread::get_id(); });
      platform.request_exit(0);
    });
  };
  platform.run(std::move(callbacks));
  worker.join();
  EXPECT_EQ(ran_on, loop_thread);

  // The loop is over: the job is not run and the caller is not held.
  bool ran = false;
  // launch::async puts the call on its own thread, so a hang shows up as a timeout after 10 s
  // instead of blocking the test.
  auto done = std::async(std::launch::async, [&] { platform.run_and_wait([&] { ran = true; }); });
  EXPECT_EQ(done.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(ran);
}

// Before run the platform answers the message itself with a not-ready error. Inside the loop the
// message goes to on_page_message instead, and the reply callback is not called again, so answers
// stays at one.
TEST(Platform, APageMessageBeforeTheLoopIsAnsweredNotReadyAndThenReachesTheProgram) {
  QueuePlatform platform;
  std::vector<std::string> answers;
  const shell::PageMessage message{"main", R"({"command":"get_state","args":{}})",
                                   [&](std::string answer) { answers.push_back(std::move(answer)); }};
  platform.deliver_page_message(message);
  EXPECT_EQ(answers, std::vector<std::string>{R"({"ok":false,"error":"the shell is not ready"})"});

  std::vector<std::string> received;
  shell::LoopCallbacks callbacks;
  callbacks.on_ready = [&] {
    platform.deliver_page_message(message);
    platform.request_exit(0);
  };
  callbacks.on_page_message = [&](const shell::PageMessage& m) { received.push_back(m.text); };
  platform.run(std::move(callbacks));
  EXPECT_EQ(received, std::vector<std::string>{message.text});
  EXPECT_EQ(answers.size(), 1u);
}

// A repeated label fails with a message naming it, and make_window is never reached. When the loop
// ends the one window is destroyed, and close then removes its label from lookup.
TEST(Platform, WindowLabelsAreUniqueAndTheWindowsGoWhenTheLoopEnds) {
  QueuePlatform platform;
  shell::WindowConfig main;
  main.label = "main";
  ASSERT_TRUE(platform.create_window(main).ok());
  auto again = platform.create_window(main);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message, "a window labelled main already exists");
  EXPECT_EQ(platform.made.size(), 1u) << "a refused label makes no window";
  EXPECT_EQ(platform.find_window("main"), platform.made.front());
  EXPECT_EQ(platform.find_window("other"), nullptr);

  shell::LoopCallbacks callbacks;
  callbacks.on_ready = [&] { platform.request_exit(0); };
  platform.run(std::move(callbacks));
  EXPECT_EQ(platform.destroyed, 1);
  platform.close();
  EXPECT_EQ(platform.find_window("main"), nullptr);
}

// resource_dir is the executable's folder, and cache_dir is the user cache folder plus the
// identifier. An executable Error is passed on with its message unchanged.
TEST(Platform, FoldersComeFromTheProgramAndTheUsersCache) {
  shell::AppConfig config;
  config.identifier = "com.example.tienda";
  QueuePlatform found(config);
  EXPECT_EQ(found.resource_dir().value(), std::filesystem::path("/opt/o"));
  EXPECT_EQ(found.cache_dir().value(), std::filesystem::path("/home/u/.cache/com.example.tienda"));

  QueuePlatform lost(config, shell::Error{"unable to read /proc/self/exe"});
  ASSERT_FALSE(lost.resource_dir().ok());
  EXPECT_EQ(lost.resource_dir().error().message, "unable to read /proc/self/exe");
}

// Called from on_ready, end_as_failed_build writes one line naming product_name and the reason,
// and run returns kFailedBuildStatus, which is 101.
TEST(Platform, AFailureOfBuildingOnceTheLoopRunsEndsWithTheBuildLineAndStatus101) {
  shell::AppConfig config;
  config.product_name = "Tienda";
  QueuePlatform platform(config);
  shell::LoopCallbacks callbacks;
  callbacks.on_ready = [&] { platform.end_as_failed_build("no web view runtime"); };
  EXPECT_EQ(platform.run(std::move(callbacks)), shell::kFailedBuildStatus);
  EXPECT_EQ(platform.lines, std::vector<std::string>{"error while building Tienda desktop app: no web view runtime"});
  EXPECT_EQ(shell::kFailedBuildStatus, 101);
}

}  // namespace
