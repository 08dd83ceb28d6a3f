// The bridge supervisor's logic with fake child processes and a hand-driven clock: the
// restart schedule, the relayed lines, start failures and the ways it is stopped.

#include "supervisor.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/fake_platform.hpp"
#include "support/fake_supervision.hpp"
#include "utf8_lossy.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::FakeChildProcesses;
using testing_support::FakePlatform;
using testing_support::ManualRuntime;
using Lines = std::vector<std::string>;

// Tests spawn_sidecar, kill_sidecar and sidecar_view against FakeChildProcesses and a
// ManualRuntime whose clock, sleeps and threads the test drives by hand, and finally utf8_lossy.
// Each test builds a Harness: a temporary resource folder holding a bridge file and an app that
// manages a SidecarState built on the manual runtime. A child ends through children->end(index,
// code); the supervisor then logs, sleeps through the runtime and starts the next child, so tests
// wait on counts of threads, spawns, sleeps or log lines before they check. kMissingLead is how
// the single line logged for an absent bridge executable begins.
const std::string kMissingLead = "[ostrel] el servicio NO está en el bundle: ";

// One application with the supervisor's state, fake child processes and a manual runtime.
// Every thread the supervisor started is joined before the harness goes away.
class Harness {
 public:
  // Passing false leaves the bridge folder empty, which drives the missing-executable start
  // failure.
  explicit Harness(bool with_bridge = true) {
    // The process id plus a per-process counter gives each harness its own folder, even across
    // test processes running at the same time.
    static std::atomic<int> counter{0};
    dir_ = std::filesystem::temp_directory_path() /
           ("ostrel-supervisor-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(dir_ / "bridge");
    // Only the file's presence at bridge_path matters; its content is never run by the fake
    // children.
    if (with_bridge) std::ofstream(bridge_path()) << "#!/bin/sh\n";
    auto platform = std::make_unique<FakePlatform>();
    platform->use_resources(dir_);
    platform_ = platform.get();
    // Built on clock.runtime(), so the supervisor's sleeps and threads go through the manual clock
    // that the tests control.
    state = std::make_shared<ostrel::SidecarState>(clock.runtime());
    shell::Builder builder;
    builder.facility(children);
    builder.manage(state);
    auto built = builder.build(shell::AppConfig{}, {}, std::move(platform));
    EXPECT_TRUE(built);
    app = built.value().handle();
  }
  // Order matters: held sleeps, kills and spawns are released first so blocked supervisor threads
  // can move on, every child is closed so its watcher ends, and all runtime threads are joined
  // before the folder is removed.
  ~Harness() {
    clock.release_sleeps();
    children->release_kills();
    children->set_hold_spawns(false);
    children->close_all();
    clock.join_all();
    std::filesystem::remove_all(dir_);
  }

  FakePlatform& platform() { return *platform_; }
  Lines logs() const { return platform_->log_lines(); }
  // Polls up to 1000 times at 10 ms, about ten seconds, because lines arrive from supervisor
  // threads; returns whether at least n lines were seen.
  bool wait_for_logs(std::size_t n) const {
    for (int i = 0; i < 1000 && platform_->log_lines().size() < n; ++i) std::this_thread::sleep_for(10ms);
    return platform_->log_lines().size() >= n;
  }
  // The path the supervisor is expected to start, as the relay test checks against spec.program.
  std::filesystem::path bridge_path() const { return dir_ / "bridge" / shell::executable_name("ostrel-bridge"); }

  ManualRuntime clock;
  std::shared_ptr<FakeChildProcesses> children = std::make_shared<FakeChildProcesses>();
  std::shared_ptr<ostrel::SidecarState> state;
  shell::AppHandle app;

 private:
  std::filesystem::path dir_;
  FakePlatform* platform_ = nullptr;
};

// ---- restart schedule ----

TEST(Supervisor, RestartScheduleFollowsUptimeAndTheRunOfQuickExits) {
  // The rows show delays of 2, 5, 10, 30 and 60 seconds for restart numbers 1 to 5 and 60 after
  // that; an uptime of 60 s or more restarts the numbering at #1. 59.9 s is logged as 59s and
  // keeps counting, while 61.5 s logs 61s and resets.
  struct Row {
    std::optional<std::uint32_t> preset;  // restart number set before the child ends
    std::chrono::milliseconds uptime;
    std::optional<std::int32_t> code;
    std::string terminated;
    std::string restart;
    std::chrono::seconds delay;
  };
  const std::string t = "[ostrel] sidecar terminated: ";
  const std::string r = "[ostrel] el servicio murió tras ";
  const Row rows[] = {
      {{}, 1s, 1, t + "Some(1)", r + "1s — reintento #1 en 2s", 2s},
      {{}, 1s, 0, t + "Some(0)", r + "1s — reintento #2 en 5s", 5s},
      {{}, 1s, {}, t + "None", r + "1s — reintento #3 en 10s", 10s},
      {{}, 1s, 1, t + "Some(1)", r + "1s — reintento #4 en 30s", 30s},
      {{}, 1s, 1, t + "Some(1)", r + "1s — reintento #5 en 60s", 60s},
      {{}, 1s, 1, t + "Some(1)", r + "1s — reintento #6 en 60s", 60s},
      {{}, 59'900ms, 1, t + "Some(1)", r + "59s — reintento #7 en 60s", 60s},
      {{}, 60s, 1, t + "Some(1)", r + "60s — reintento #1 en 2s", 2s},
      {{}, 0s, 255, t + "Some(255)", r + "0s — reintento #2 en 5s", 5s},
      {{}, 1s, 1, t + "Some(1)", r + "1s — reintento #3 en 10s", 10s},
      {{}, 1s, 1, t + "Some(1)", r + "1s — reintento #4 en 30s", 30s},
      {{}, 1s, 1, t + "Some(1)", r + "1s — reintento #5 en 60s", 60s},
      {{}, 1h, 1, t + "Some(1)", r + "3600s — reintento #1 en 2s", 2s},
      {4294967294u, 1s, 1, t + "Some(1)", r + "1s — reintento #4294967295 en 60s", 60s},
      {{}, 1s, 1, t + "Some(1)", r + "1s — reintento #4294967295 en 60s", 60s},
      {{}, 61'500ms, 1, t + "Some(1)", r + "61s — reintento #1 en 2s", 2s},
  };

  // One harness for all rows, so the restart number carries from each row to the next.
  Harness h;
  ostrel::spawn_sidecar(h.app);
  // A child's start instant is taken before its watcher starts: wait for the watcher before
  // moving the clock. Every cycle adds a watcher and a restart thread.
  ASSERT_TRUE(h.clock.wait_for_threads(1));
  std::size_t child = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.restart);
    // Written under restarts_mutex; from 4294967294 the next restart is #4294967295, and the row
    // after stays at #4294967295, so the number stops at the 32-bit maximum instead of wrapping.
    if (row.preset) {
      std::lock_guard lock(h.state->restarts_mutex);
      h.state->restarts = *row.preset;
    }
    // Only the lines added after this point are compared, exactly the terminated line and the
    // restart line of this row.
    const auto logged = h.logs().size();
    // Moving the clock before ending the child sets the uptime the supervisor measures from the
    // child's start instant.
    h.clock.advance(row.uptime);
    // The exit code prints as Some(n), and an end with no code prints as None.
    h.children->end(child++, row.code);
    // One first watcher plus a watcher and a restart thread per ended child: after the first row
    // child is 1, so three threads.
    ASSERT_TRUE(h.clock.wait_for_threads(1 + 2 * child));
    const Lines all = h.logs();
    EXPECT_EQ(Lines(all.begin() + static_cast<long>(logged), all.end()), (Lines{row.terminated, row.restart}));
    // The latest sleep requested is this row's restart delay.
    EXPECT_EQ(h.clock.sleeps().back(), row.delay);
  }
}

// ---- what support is told ----

TEST(Supervisor, ItsViewCountsEveryRestartAndKeepsTheLastEnd) {
  Harness h;
  // Held sleeps keep the restart waiting, so the view can be read between a child's end and the
  // next start.
  h.clock.hold_sleeps();
  auto view = ostrel::sidecar_view(h.app);
  EXPECT_FALSE(view.running);
  EXPECT_EQ(view.restarts, 0u);
  EXPECT_FALSE(view.last_exit.has_value());

  ostrel::spawn_sidecar(h.app);
  ASSERT_TRUE(h.children->wait_for_spawns(1));
  EXPECT_TRUE(ostrel::sidecar_view(h.app).running);

  // Wall-clock bounds for last_exit->at, which is a system_clock time even though uptime comes
  // from the manual clock.
  const auto before = std::chrono::system_clock::now();
  h.clock.advance(1s);
  h.children->end(0, 3);
  ASSERT_TRUE(h.clock.wait_for_sleeps(1));
  view = ostrel::sidecar_view(h.app);
  EXPECT_FALSE(view.running);
  EXPECT_EQ(view.restarts, 1u);
  ASSERT_TRUE(view.last_exit.has_value());
  EXPECT_EQ(view.last_exit->code, 3);
  EXPECT_FALSE(view.last_exit->signal.has_value());
  EXPECT_GE(view.last_exit->at, before);
  EXPECT_LE(view.last_exit->at, std::chrono::system_clock::now());

  // A long run sets the restart number back to 1; the count for support goes on.
  h.clock.release_sleeps();
  // Released, the restart starts child 1; waiting for three threads ensures its watcher took the
  // start instant before the clock moves an hour.
  ASSERT_TRUE(h.children->wait_for_spawns(2));
  ASSERT_TRUE(h.clock.wait_for_threads(3));
  h.clock.advance(1h);
  // Ended with no code, the view shows no code and signal 9.
  h.children->end(1, std::nullopt);
  ASSERT_TRUE(h.clock.wait_for_sleeps(2));
  view = ostrel::sidecar_view(h.app);
  EXPECT_EQ(view.restarts, 2u);
  EXPECT_FALSE(view.last_exit->code.has_value());
  EXPECT_EQ(view.last_exit->signal, 9);
  // 3600 s of uptime sets the restart number back to #1, while the view's count still goes from 1
  // to 2.
  EXPECT_EQ(h.logs().back(), "[ostrel] el servicio murió tras 3600s — reintento #1 en 2s");
}

// ---- relaying ----

TEST(Supervisor, StartsTheBridgeWithTheAddedVariableAndRelaysItsLines) {
  Harness h;
  ostrel::spawn_sidecar(h.app);
  ASSERT_TRUE(h.children->wait_for_spawns(1));
  const auto spec = h.children->specs().at(0);
  EXPECT_EQ(spec.program, h.bridge_path());
  EXPECT_TRUE(spec.args.empty());
  // The environment holds only the one added variable; there are no arguments and no working
  // directory.
  EXPECT_EQ(spec.env, (std::vector<std::pair<std::string, std::string>>{{"OSTREL_MANAGED_BY_SHELL", "1"}}));
  EXPECT_FALSE(spec.cwd.has_value());

  h.children->send(0, shell::ChildStdout{"escuchando en 127.0.0.1:8080"});
  h.children->send(0, shell::ChildStderr{"petición rechazada"});
  // A read error logs nothing: five sends produce four lines.
  h.children->send(0, shell::ChildError{"read failed"});
  // Invalid bytes are replaced: the lone 0xFF and the cut two-byte start of a three-byte sequence
  // each become one U+FFFD.
  h.children->send(0, shell::ChildStdout{"a\xff" "b\xe2\x82"});
  // An empty stderr line is still relayed, as just its prefix.
  h.children->send(0, shell::ChildStderr{""});
  ASSERT_TRUE(h.wait_for_logs(4));
  EXPECT_EQ(h.logs(), (Lines{"[bridge] escuchando en 127.0.0.1:8080", "[bridge:err] petición rechazada",
                             "[bridge] a\xEF\xBF\xBD" "b\xEF\xBF\xBD", "[bridge:err] "}));
}

// The second call adds no spec and logs nothing while the first child is running.
TEST(Supervisor, ASecondStartWhileAChildIsHeldDoesNothing) {
  Harness h;
  ostrel::spawn_sidecar(h.app);
  ostrel::spawn_sidecar(h.app);
  EXPECT_EQ(h.children->specs().size(), 1u);
  EXPECT_TRUE(h.logs().empty());
}

// ---- bridges left running ----

TEST(Supervisor, EveryStartFirstStopsABridgeAnEarlierCopyLeftRunningFromTheSamePath) {
  Harness h;
  // Each leftover process found before the start is logged on its own line, in the order reported,
  // before the child is started.
  h.children->leftovers = {4711, 4712};
  ostrel::spawn_sidecar(h.app);
  ASSERT_TRUE(h.children->wait_for_spawns(1));
  EXPECT_EQ(h.logs(), (Lines{"[ostrel] stopped a bridge an earlier copy left running: process 4711",
                             "[ostrel] stopped a bridge an earlier copy left running: process 4712"}));

  // The restart after the child ended looks again before it starts.
  h.children->leftovers.clear();
  // Wait for the first watcher so the end below is seen and the restart happens.
  ASSERT_TRUE(h.clock.wait_for_threads(1));
  h.children->end(0, 1);
  ASSERT_TRUE(h.children->wait_for_spawns(2));
  using Call = std::pair<std::filesystem::path, std::size_t>;
  // One leftover lookup per start, both for the same bridge path, with the second element counting
  // 0 then 1.
  EXPECT_EQ(h.children->leftover_calls(), (std::vector<Call>{{h.bridge_path(), 0}, {h.bridge_path(), 1}}));
}

TEST(Supervisor, ALeftoverThatCannotBeStoppedIsOneLineAndTheStartGoesOn) {
  Harness h;
  // A failed stop of a leftover is one line, and the start still goes ahead, as the awaited spawn
  // shows.
  h.children->leftover_error = "cannot signal process 4711: Operation not permitted";
  ostrel::spawn_sidecar(h.app);
  ASSERT_TRUE(h.children->wait_for_spawns(1));
  EXPECT_EQ(h.logs(), (Lines{"[ostrel] unable to stop a bridge an earlier copy left running: cannot signal process "
                             "4711: Operation not permitted"}));
}

// ---- start failures ----

TEST(Supervisor, AStartThatFailsLogsOneLineAndIsNeverRetried) {
  struct Case {
    std::string name;
    bool with_bridge;
    bool fail_resources;
    std::optional<std::string> refuse;
    std::size_t attempts;
  };
  // A missing file or folder failure makes no spawn attempt, a refused spawn makes one, and in
  // every case no thread starts, so nothing is retried.
  const Case cases[] = {
      {"missing executable", false, false, {}, 0},
      {"no resource folder", true, true, {}, 0},
      {"start refused", true, false, "permission denied", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(c.with_bridge);
    if (c.fail_resources) h.platform().fail_resources();
    h.children->refuse = c.refuse;
    ostrel::spawn_sidecar(h.app);

    const Lines logs = h.logs();
    ASSERT_EQ(logs.size(), 1u);
    // The missing-executable line is checked by its start and one later fragment only; the text
    // inside the parentheses is not pinned here.
    if (c.name == "missing executable") {
      EXPECT_EQ(logs[0].rfind(kMissingLead + h.bridge_path().string() + " — falta el recurso `bridge/` (", 0), 0u)
          << logs[0];
      EXPECT_NE(logs[0].find(") o el build no copió"), std::string::npos) << logs[0];
    } else if (c.fail_resources) {
      EXPECT_EQ(logs[0], "[ostrel] no se pudo resolver la ruta del servicio: no resource folder");
    } else {
      EXPECT_EQ(logs[0], "[ostrel] failed to spawn sidecar: permission denied");
    }
    EXPECT_EQ(h.children->specs().size(), c.attempts);
    EXPECT_EQ(h.clock.threads_started(), 0u);

    // Quitting afterwards only marks the supervisor as stopped.
    ostrel::kill_sidecar(h.app);
    // kill_sidecar sets shutting_down even with no child, while killing nothing and logging
    // nothing more.
    EXPECT_TRUE(h.state->shutting_down.load());
    EXPECT_TRUE(h.children->kills().empty());
    EXPECT_EQ(h.logs().size(), 1u);
  }
}

// ---- stopping ----

TEST(Supervisor, KillStopsTheTreeThenTheHandleAndASecondKillFindsNothing) {
  // A failed tree stop logs one line, yet the handle is still terminated, since terminated() lists
  // 4000 in both cases.
  struct Case {
    std::optional<std::string> kill_error;
    Lines logs;
  };
  const Case cases[] = {
      {{}, {}},
      {"cannot signal process 4000: Operation not permitted",
       {"[ostrel] taskkill falló: cannot signal process 4000: Operation not permitted"}},
  };
  for (const auto& c : cases) {
    Harness h;
    h.children->kill_error = c.kill_error;
    ostrel::spawn_sidecar(h.app);
    ASSERT_TRUE(h.children->wait_for_spawns(1));
    ostrel::kill_sidecar(h.app);
    ostrel::kill_sidecar(h.app);
    // The second kill finds no child, so 4000 appears once in kills and once in terminated.
    EXPECT_EQ(h.children->kills(), std::vector<std::uint32_t>{4000});
    EXPECT_EQ(h.children->terminated(), std::vector<std::uint32_t>{4000});
    EXPECT_EQ(h.logs(), c.logs);

    // The child's end still reaches the log, and nothing starts again.
    h.children->end(0, {});
    // Joining waits for the watcher, so its terminated line is in the log before the check.
    h.clock.join_all();
    Lines expected = c.logs;
    expected.push_back("[ostrel] sidecar terminated: None");
    EXPECT_EQ(h.logs(), expected);
    EXPECT_EQ(h.children->specs().size(), 1u);
    // No sleep was requested, so no restart was planned after the stop.
    EXPECT_TRUE(h.clock.sleeps().empty());
  }
}

// The restart is held inside its sleep; the kill comes first, so on waking the restart starts
// nothing, and with no child running there is nothing to kill.
TEST(Supervisor, QuittingWhileARestartIsPendingStartsNothing) {
  Harness h;
  h.clock.hold_sleeps();
  ostrel::spawn_sidecar(h.app);
  ASSERT_TRUE(h.children->wait_for_spawns(1));
  h.clock.advance(1s);
  h.children->end(0, 1);
  ASSERT_TRUE(h.clock.wait_for_sleeps(1));

  ostrel::kill_sidecar(h.app);
  h.clock.release_sleeps();
  h.clock.join_all();
  EXPECT_EQ(h.children->specs().size(), 1u);
  EXPECT_TRUE(h.children->kills().empty());
  EXPECT_EQ(h.logs(), (Lines{"[ostrel] sidecar terminated: Some(1)",
                             "[ostrel] el servicio murió tras 1s — reintento #1 en 2s"}));
}

// With kills held, the kill blocks while the child ends: the end is still logged, but no restart
// line, no sleep and no new spawn follow.
TEST(Supervisor, TheChildEndingWhileKillWaitsIsLoggedAndNotRestarted) {
  Harness h;
  h.children->hold_kills = true;
  ostrel::spawn_sidecar(h.app);
  ASSERT_TRUE(h.children->wait_for_spawns(1));

  std::thread quitting([&] { ostrel::kill_sidecar(h.app); });
  ASSERT_TRUE(h.children->wait_for_kills(1));
  h.children->end(0, {});
  ASSERT_TRUE(h.wait_for_logs(1));
  h.children->release_kills();
  quitting.join();
  h.clock.join_all();

  EXPECT_EQ(h.logs(), Lines{"[ostrel] sidecar terminated: None"});
  EXPECT_EQ(h.children->specs().size(), 1u);
  EXPECT_EQ(h.children->terminated(), std::vector<std::uint32_t>{4000});
  EXPECT_TRUE(h.clock.sleeps().empty());
}

// The stop waits for a start in flight and returns only once its child is stopped too: the
// program may end or exec right after it, and nothing would be left to stop that child.
TEST(Supervisor, AStopDuringARestartsStartWaitsForItAndStopsTheNewChild) {
  Harness h;
  ostrel::spawn_sidecar(h.app);
  // Wait for the first watcher so ending child 0 leads to a restart.
  ASSERT_TRUE(h.clock.wait_for_threads(1));
  // Held spawns keep the restart blocked inside spawn once its spec is recorded.
  h.children->set_hold_spawns(true);
  h.children->end(0, 1);
  ASSERT_TRUE(h.children->wait_for_spawns(2));  // the restart is inside spawn now

  std::atomic<bool> stopped{false};
  std::thread quitting([&] {
    ostrel::kill_sidecar(h.app);
    stopped = true;
  });
  // A window in which a stop that did not wait for the start would have returned.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(stopped.load()) << "the stop returned while a bridge was still being started";
  EXPECT_TRUE(h.children->kills().empty());
  h.children->set_hold_spawns(false);
  quitting.join();

  // The child from the start in flight, 4001, is the one killed and terminated.
  EXPECT_EQ(h.children->kills(), std::vector<std::uint32_t>{4001});
  EXPECT_EQ(h.children->terminated(), std::vector<std::uint32_t>{4001});
  h.clock.join_all();
  EXPECT_EQ(h.clock.threads_started(), 2u);  // the first watcher and the restart: no watcher for 4001
  {
    // child is read under child_mutex and is null, so the stopped child is no longer held by the
    // state.
    std::lock_guard lock(h.state->child_mutex);
    EXPECT_EQ(h.state->child, nullptr);
  }
}

// Once the stop has begun, a later start makes no spawn and logs nothing.
TEST(Supervisor, NothingStartsOnceTheStopHasBegun) {
  Harness h;
  ostrel::kill_sidecar(h.app);
  ostrel::spawn_sidecar(h.app);
  EXPECT_TRUE(h.children->specs().empty());
  EXPECT_TRUE(h.logs().empty());
}

// No SidecarState is managed, so both calls return without logging anything.
TEST(Supervisor, WithoutItsStateNothingHappens) {
  FakePlatform* platform = nullptr;
  auto owned = std::make_unique<FakePlatform>();
  platform = owned.get();
  auto built = shell::Builder().build(shell::AppConfig{}, {}, std::move(owned));
  ASSERT_TRUE(built);
  ostrel::spawn_sidecar(built.value().handle());
  ostrel::kill_sidecar(built.value().handle());
  EXPECT_TRUE(platform->log_lines().empty());
}

// ---- text from bytes ----

TEST(Utf8Lossy, EveryMaximalBadSubpartBecomesOneReplacement) {
  // The UTF-8 bytes of U+FFFD, used once per bad subpart.
  const std::string R = "\xEF\xBF\xBD";
  struct Case {
    std::string in;
    std::string out;
  };
  // Valid input passes through byte for byte, including an embedded NUL, which the length-3
  // constructor keeps.
  const Case valid[] = {
      {"", ""},
      {"hola", "hola"},
      {"cámara · 3 días…", "cámara · 3 días…"},
      {"\xF0\x9F\x93\xB7", "\xF0\x9F\x93\xB7"},              // U+1F4F7
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},              // U+10FFFF
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  // A bad lead byte that cannot start the following bytes stands alone, so each continuation after
  // it is its own replacement: E0 80 80 gives three.
  const Case invalid[] = {
      {"\x80", R},                                         // lone continuation
      {"\xBF\x80", R + R},                                 // each stray byte on its own
      {"\xC3", R},                                         // cut at the end
      {"\xE2\x82", R},                                     // two of three, at the end
      {"\xE2\x82x", R + "x"},                              // the byte that breaks it starts over
      {"\xF0\x9F\x93", R},
      {"\xC0\x80", R + R},                                 // overlong NUL
      {"\xE0\x80\x80", R + R + R},                         // overlong three-byte form
      {"\xED\xA0\x80", R + R + R},                         // surrogate U+D800
      {"\xF4\x90\x80\x80", R + R + R + R},                 // above U+10FFFF
      {"\xF5\x80", R + R},
      {"\xFF", R},
      // The example of the Unicode standard's section on U+FFFD substitution.
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", "a" + R + R + R + "b" + R + "c" + R + R + "d"},
  };
  // 1000 bad bytes give 1000 replacements; on failure only the input size is printed, not the
  // bytes.
  const Case hostile[] = {
      {std::string(1000, '\xFF'), [&] {
         std::string s;
         for (int i = 0; i < 1000; ++i) s += R;
         return s;
       }()},
  };
  for (const auto& c : valid) EXPECT_EQ(ostrel::utf8_lossy(c.in), c.out) << testing::PrintToString(c.in);
  for (const auto& c : invalid) EXPECT_EQ(ostrel::utf8_lossy(c.in), c.out) << testing::PrintToString(c.in);
  for (const auto& c : hostile) EXPECT_EQ(ostrel::utf8_lossy(c.in), c.out) << c.in.size();
}

}  // namespace
