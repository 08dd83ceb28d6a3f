// The shell spine: state store, facility order, the single-instance hand-over, the command
// channel's capability check, the setup step and the build failure path.

#include <gtest/gtest.h>

#include "assembly.hpp"
#include "config.hpp"
#include "main_window.hpp"
#include "shell/process.hpp"
#include "shell/app.hpp"
#include "shell/single_instance.hpp"
#include "support/fake_platform.hpp"

using testing_support::FakePlatform;

namespace {

// Test facility whose init appends its name to a log held by reference and returns an empty
// optional, so the tests can read the order in which facilities were started; the log must outlive
// the app built with it.
struct Recorder : shell::Facility {
  Recorder(std::string n, std::vector<std::string>& log) : name_(std::move(n)), log_(log) {}
  std::string name() const override { return name_; }
  shell::Result<std::optional<int>> init(shell::AppHandle&) override {
    log_.push_back(name_);
    return std::optional<int>();
  }
  std::string name_;
  std::vector<std::string>& log_;
};

// The real app's configuration, so that the windows the tests look up as "main" exist once the
// fake platform has built the app.
shell::AppConfig test_config() {
  auto config = ostrel::app_config();
  return config;
}

}  // namespace

// Only an argument exactly equal to "--autostart" counts, at any position, even the first; other
// cases, a value suffix, a single dash, a trailing space or a bare word do not, and an empty list
// is false.
TEST(StartedAtLogin, OnlyTheExactFlagCounts) {
  struct Case {
    std::vector<std::string> args;
    bool expected;
  };
  const Case cases[] = {
      {{"/opt/ostrel/ostrel-desktop"}, false},
      {{"/opt/ostrel/ostrel-desktop", "--autostart"}, true},
      {{"/opt/ostrel/ostrel-desktop", "--verbose", "--autostart", "x"}, true},
      {{"--autostart"}, true},  // the program path itself counts
      {{"ostrel-desktop", "--Autostart"}, false},
      {{"ostrel-desktop", "--autostart=1"}, false},
      {{"ostrel-desktop", "-autostart"}, false},
      {{"ostrel-desktop", "--autostart "}, false},
      {{"ostrel-desktop", "autostart"}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    // PrintToString puts the argument list in the failure message, so a failing case can be told
    // apart from the others.
    EXPECT_EQ(ostrel::started_at_login(c.args), c.expected) << ::testing::PrintToString(c.args);
  }
}

// The store keeps one value per type: a second manage of the same type returns false and leaves
// the first value (v stays 1), and get returns nullptr for a type never managed.
TEST(StateStore, OneValuePerTypeAndNothingForUnregisteredTypes) {
  shell::StateStore store;
  struct A {
    int v;
  };
  struct B {};
  EXPECT_EQ(store.get<A>(), nullptr);
  EXPECT_TRUE(store.manage(std::make_shared<A>(A{1})));
  EXPECT_FALSE(store.manage(std::make_shared<A>(A{2})));  // the first one stays
  ASSERT_NE(store.get<A>(), nullptr);
  EXPECT_EQ(store.get<A>()->v, 1);
  EXPECT_EQ(store.get<B>(), nullptr);
}

// No role is set on the fake here and no early exit is expected, so both recorders run init in the
// order they were added to the builder.
TEST(Assembly, FacilitiesStartInRegistrationOrder) {
  std::vector<std::string> started;
  auto platform = std::make_unique<FakePlatform>();
  shell::Builder builder;
  builder.facility(std::make_shared<shell::SingleInstance>(nullptr))
      .facility(std::make_shared<Recorder>("children", started))
      .facility(std::make_shared<Recorder>("updater", started));
  // The argument list starts with the program name, as an argv would.
  auto app = builder.build(test_config(), {"ostrel-desktop"}, std::move(platform));
  ASSERT_TRUE(app.ok());
  EXPECT_FALSE(app.value().early_exit());
  EXPECT_EQ(started, (std::vector<std::string>{"children", "updater"}));
}

// With the role HandedOver the build still succeeds but carries early_exit 0, and run returns 0 at
// once; the later facility and the setup step never run, and the fake's event log shows only the
// claim.
TEST(Assembly, ASecondCopyHandsOverAndStartsNothingElse) {
  std::vector<std::string> started;
  auto platform = std::make_unique<FakePlatform>();
  platform->role = shell::InstanceRole::HandedOver;
  // Raw pointer taken before the platform is moved into the build; the app owns the platform from
  // then on, so the pointer is only good while the app lives.
  FakePlatform* fake = platform.get();
  bool setup_ran = false;
  shell::Builder builder;
  builder.facility(std::make_shared<shell::SingleInstance>(nullptr))
      .facility(std::make_shared<Recorder>("children", started))
      .setup([&](shell::AppHandle&) -> shell::Result<void> {
        setup_ran = true;
        return {};
      });
  auto app = builder.build(test_config(), {"ostrel-desktop", "--autostart"}, std::move(platform));
  ASSERT_TRUE(app.ok());
  EXPECT_EQ(app.value().early_exit(), std::optional<int>(0));
  EXPECT_EQ(app.value().run(nullptr), 0);
  EXPECT_TRUE(started.empty());
  EXPECT_FALSE(setup_ran);
  EXPECT_EQ(fake->events, (std::vector<std::string>{"claim"}));  // no loop, no window
}

// The scripts run during the loop: the first hides and minimizes the window and then delivers a
// hand-over whose arguments include --autostart, and the second ends the loop with code 0.
TEST(Assembly, TheRunningCopyShowsItsWindowOnHandOverWhateverTheArguments) {
  auto platform = std::make_unique<FakePlatform>();
  FakePlatform* fake = platform.get();
  fake->script([](FakePlatform& p) {
    p.windows["main"]->visible = false;
    p.windows["main"]->minimized = true;
    p.deliver_handover({"ostrel-desktop", "--autostart"}, "/tmp");
  });
  fake->script([](FakePlatform& p) { p.request_exit(0); });
  // assemble builds the real app's facilities and setup, and on_run_event handles the hand-over;
  // the flag does not stop the window from being shown.
  auto app = ostrel::assemble(shell::running_executable())
                 .build(test_config(), {"ostrel-desktop", "--autostart"}, std::move(platform));
  ASSERT_TRUE(app.ok());
  EXPECT_EQ(app.value().run(ostrel::on_run_event), 0);
  auto window = fake->windows.at("main");
  EXPECT_TRUE(window->visible);
  EXPECT_FALSE(window->minimized);
  EXPECT_TRUE(window->focused);
}

// Runs the real assembly once without and once with --autostart; only the first leaves the window
// visible, with show, unminimize and set_focus called in that order.
TEST(Setup, ShowsTheWindowUnlessStartedAtLogin) {
  for (bool at_login : {false, true}) {
    auto platform = std::make_unique<FakePlatform>();
    FakePlatform* fake = platform.get();
    fake->script([](FakePlatform& p) { p.request_exit(0); });
    std::vector<std::string> args{"ostrel-desktop"};
    if (at_login) args.push_back("--autostart");
    auto app = ostrel::assemble(shell::running_executable()).build(test_config(), args, std::move(platform));
    ASSERT_TRUE(app.ok());
    EXPECT_EQ(app.value().run(ostrel::on_run_event), 0);
    auto window = fake->windows.at("main");
    EXPECT_EQ(window->visible, !at_login);
    if (!at_login) {
      EXPECT_EQ(window->calls, (std::vector<std::string>{"show", "unminimize", "set_focus"}));
    }
  }
}

// With no window, show_main_window does nothing and raises no error; once the window fails every
// call, all three steps are still tried in order.
TEST(ShowMainWindow, EveryStepIsTriedWhenEachFailsAndAMissingWindowIsNoError) {
  auto platform = std::make_unique<FakePlatform>();
  FakePlatform* fake = platform.get();
  shell::Builder builder;
  auto app = builder.build(test_config(), {"x"}, std::move(platform));
  ASSERT_TRUE(app.ok());
  auto handle = app.value().handle();
  ostrel::show_main_window(handle);  // no window yet: nothing happens
  (void)fake->create_window(ostrel::app_config().windows.front());
  fake->windows.at("main")->fail = true;
  ostrel::show_main_window(handle);
  EXPECT_EQ(fake->windows.at("main")->calls, (std::vector<std::string>{"show", "unminimize", "set_focus"}));
}

// A bare builder with no facilities; the script asks for exit code 7, and the handler sees Ready,
// then ExitRequested and Exit, both carrying 7, which run also returns.
TEST(ExitRequest, ReachesTheRunEventHandlerAndEndsWithItsCode) {
  auto platform = std::make_unique<FakePlatform>();
  FakePlatform* fake = platform.get();
  fake->script([](FakePlatform& p) { p.request_exit(7); });
  shell::Builder builder;
  auto app = builder.build(test_config(), {"x"}, std::move(platform));
  ASSERT_TRUE(app.ok());
  std::vector<std::pair<shell::RunEventKind, int>> seen;
  const int code = app.value().run([&](shell::AppHandle&, const shell::RunEvent& e) { seen.emplace_back(e.kind, e.exit_code); });
  EXPECT_EQ(code, 7);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].first, shell::RunEventKind::Ready);
  EXPECT_EQ(seen[1], std::make_pair(shell::RunEventKind::ExitRequested, 7));
  EXPECT_EQ(seen[2], std::make_pair(shell::RunEventKind::Exit, 7));
  // Without a single-instance facility nothing is claimed, so starting the loop is the platform's
  // first event.
  EXPECT_EQ(fake->events.front(), "run");
}

TEST(BuildFailure, EndsWithStatus101AndTheMessage) {
  auto platform = std::make_unique<FakePlatform>();
  struct Broken : shell::Facility {
    std::string name() const override { return "broken"; }
    shell::Result<std::optional<int>> init(shell::AppHandle&) override { return shell::Error{"no session bus"}; }
  };
  // The real assembly, with a failing single-instance claim standing in for any build error.
  struct FailingClaim : FakePlatform {
    // The failing claim makes the build fail; run prints the reason prefixed with the facility's
    // name and the build message, and returns 101.
    shell::Result<shell::InstanceRole> claim_single_instance(const std::vector<std::string>&) override {
      return shell::Error{"no session bus"};
    }
  };
  // Collects each title and reason passed to the notice callback; the reason carries the
  // facility's prefix but not the build message.
  std::vector<std::pair<std::string, std::string>> told;
  ::testing::internal::CaptureStderr();
  const int code = ostrel::run({"ostrel-desktop"}, shell::running_executable(), std::make_unique<FailingClaim>(),
                               [&](std::string_view title, std::string_view reason) {
                                 told.emplace_back(title, reason);
                               });
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 101);
  EXPECT_EQ(err, "error while building Ostrel desktop app: single-instance: no session bus\n");
  // The owner, who never sees standard error, is told the same reason once.
  const std::vector<std::pair<std::string, std::string>> expected{
      {"Ostrel no puede abrirse", "single-instance: no session bus"}};
  EXPECT_EQ(told, expected);
}

// Without a display the build fails before any facility starts (so a second copy hands
// nothing over and no bridge starts), with the platform's reason.
TEST(BuildFailure, NoDisplayFailsTheBuildBeforeAnyFacility) {
  // The platform's reason reaches standard error word for word, behind the same build message and
  // status 101 as any other build failure.
  struct NoDisplay : FakePlatform {
    shell::Result<void> open_display() override { return shell::Error{"cannot open the display (DISPLAY=:99)"}; }
  };
  ::testing::internal::CaptureStderr();
  const int code = ostrel::run({"ostrel-desktop"}, shell::running_executable(), std::make_unique<NoDisplay>());
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 101);
  EXPECT_EQ(err, "error while building Ostrel desktop app: cannot open the display (DISPLAY=:99)\n");
}

// The self-check an update runs: the version on standard output, status 0, and nothing else
// started (no display, no facility, no window, no loop), wherever the flag stands.
TEST(SelfCheck, SaysTheVersionAndStartsNothing) {
  // The flag is tried at the end of the list and after --autostart; in both cases only the version
  // line is printed and status 0 returned.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"ostrel-desktop", "--self-check"},
                                               std::vector<std::string>{"ostrel-desktop", "--autostart", "--self-check"}}) {
    // Records what was asked of it where the test can still read it once the program is gone.
    struct Watched : FakePlatform {
      // The recorder holds a reference to a vector in the loop's scope, which outlives the
      // platform that run takes over and destroys.
      explicit Watched(std::vector<std::string>& asked) : asked_(asked) {}
      shell::Result<void> open_display() override {
        asked_.push_back("display");
        return shell::Error{"no display"};
      }
      shell::Result<shell::InstanceRole> claim_single_instance(const std::vector<std::string>&) override {
        asked_.push_back("claim");
        return shell::InstanceRole::Primary;
      }
      void run_loop() override { asked_.push_back("run"); }
      std::vector<std::string>& asked_;
    };
    std::vector<std::string> asked;
    ::testing::internal::CaptureStdout();
    // An empty record afterwards shows that open_display, the single-instance claim and run_loop
    // were never called.
    const int code = ostrel::run(args, shell::running_executable(), std::make_unique<Watched>(asked));
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out, "Ostrel 1.5.13\n");
    EXPECT_EQ(asked, std::vector<std::string>{});
  }
}
