// Start at login as the program sees it: asked first, enabled when not known to be on, one log
// line when enabling fails; and where it sits in the setup step. The same on every platform; the
// entry the assembly registers is checked per platform (start_at_login_xdg_test.cpp, and the
// Windows tests for the Run value).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assembly.hpp"
#include "config.hpp"
#include "shell/process.hpp"
#include "shell/app.hpp"
#include "shell/autostart.hpp"
#include "start_at_login.hpp"
#include "support/fake_platform.hpp"

using testing_support::FakePlatform;
using testing_support::FakeWindow;

namespace {

// Tests ensure_start_at_login and where the setup step places it, using helpers that push each
// call as a string into one event list so that a test compares a single ordered sequence.
// FakeAutostart answers is_enabled and enable with preset results, and OrderedPlatform records
// window creation and window shows into the platform's own event list, so shows interleave with
// tray, menu and autostart events. The table test covers five pairs of answer and enable result.
// The setup test runs once with and once without the --autostart argument. The death test expects
// the process to exit with code 1 when the tray cannot be made.
struct FakeAutostart : shell::Autostart {
  explicit FakeAutostart(std::vector<std::string>& events) : events_(events) {}
  shell::Result<bool> is_enabled() override {
    events_.push_back("autostart:is_enabled");
    return answer;
  }
  shell::Result<void> enable() override {
    events_.push_back("autostart:enable");
    return enable_result;
  }
  // Defaults to false, so a test that sets nothing sees the not-on case and an enable call follows
  // the question.
  shell::Result<bool> answer = false;
  // Left default-constructed, which the cases write as {} and pair with no log line, so an empty
  // result here counts as a successful enable.
  shell::Result<void> enable_result;
  // Borrowed list that must outlive this object; in the setup test it is the platform's events, so
  // autostart calls land in the same sequence as windows and tray.
  std::vector<std::string>& events_;
};

// Writes its shows into the platform's event list, so that order across parts can be read.
struct OrderedPlatform : FakePlatform {
  // Records "show:<label>" and then delegates to FakeWindow::show, so the base window's own
  // bookkeeping still happens.
  struct Window : FakeWindow {
    Window(std::string label, std::vector<std::string>& events) : FakeWindow(std::move(label)), events_(events) {}
    shell::Result<void> show() override {
      events_.push_back("show:" + label());
      return FakeWindow::show();
    }
    std::vector<std::string>& events_;
  };
  // Records "window:<label>" before creating the window and stores it in the platform's windows
  // map under its label, so lookups by label find this recording subclass.
  shell::Result<std::shared_ptr<shell::Window>> make_window(const shell::WindowConfig& config) override {
    events.push_back("window:" + config.label);
    auto window = std::make_shared<Window>(config.label, events);
    windows[config.label] = window;
    return std::shared_ptr<shell::Window>(window);
  }
};

}  // namespace

// An unreadable answer is treated like "off": enable is still tried and the failed question itself
// logs nothing; only a failed enable logs, as the fixed prefix followed by the error message
// verbatim.
TEST(EnsureStartAtLogin, AsksThenEnablesUnlessOnAndLogsOneLineWhenEnablingFails) {
  struct Case {
    const char* what;
    shell::Result<bool> answer;
    shell::Result<void> enable_result;
    std::vector<std::string> calls;
    std::vector<std::string> log;
  };
  const std::vector<Case> cases = {
      {"on", true, {}, {"autostart:is_enabled"}, {}},
      {"off", false, {}, {"autostart:is_enabled", "autostart:enable"}, {}},
      {"question fails", shell::Error{"unreadable"}, {}, {"autostart:is_enabled", "autostart:enable"}, {}},
      {"enable fails",
       false,
       shell::Error{"unable to write /x/autostart/io.ostrel.bridge.desktop: Permission denied"},
       {"autostart:is_enabled", "autostart:enable"},
       {"[ostrel] failed to enable autostart: unable to write /x/autostart/io.ostrel.bridge.desktop: Permission denied"}},
      {"both fail",
       shell::Error{"unreadable"},
       shell::Error{"read-only file system"},
       {"autostart:is_enabled", "autostart:enable"},
       {"[ostrel] failed to enable autostart: read-only file system"}},
  };
  // Each case builds a new app and call list, so neither calls nor log lines carry over between
  // cases.
  for (const auto& c : cases) {
    std::vector<std::string> calls;
    auto autostart = std::make_shared<FakeAutostart>(calls);
    autostart->answer = c.answer;
    autostart->enable_result = c.enable_result;
    auto platform = std::make_unique<FakePlatform>();
    // Kept before ownership moves into the app so the log can be read afterwards; it stays valid
    // while app lives, which is the rest of the loop body.
    FakePlatform* fake = platform.get();
    auto app = shell::Builder().facility(autostart).build(ostrel::app_config(), {"x"}, std::move(platform));
    ASSERT_TRUE(app.ok());
    auto handle = app.value().handle();
    ostrel::ensure_start_at_login(handle);
    EXPECT_EQ(calls, c.calls) << c.what;
    EXPECT_EQ(fake->log_lines(), c.log) << c.what;
  }
}

// The scripted exit makes run return 0 once setup has run, so the event list holds setup's full
// order: window, menu items, menu, tray, then the start-at-login question and enable.
TEST(Setup, RunsTrayThenWindowThenStartAtLogin) {
  for (bool at_login : {false, true}) {
    auto platform = std::make_unique<OrderedPlatform>();
    OrderedPlatform* fake = platform.get();
    fake->script([](FakePlatform& p) { p.request_exit(0); });
    auto autostart = std::make_shared<FakeAutostart>(fake->events);
    std::vector<std::string> args{"/opt/ostrel/ostrel-desktop"};
    // With --autostart the expected list drops "show:main", so a start at login leaves the main
    // window hidden.
    if (at_login) args.push_back("--autostart");
    auto app = shell::Builder().facility(autostart).setup(ostrel::setup).build(ostrel::app_config(), args,
                                                                                std::move(platform));
    ASSERT_TRUE(app.ok());
    EXPECT_EQ(app.value().run(ostrel::on_run_event), 0);

    std::vector<std::string> expected = {"run", "window:main", "menu_item:estado", "menu_item:abrir",
                                         "menu_item:salir", "menu", "tray:main"};
    if (!at_login) expected.push_back("show:main");
    // The autostart answer stays at its false default, so both passes expect the question followed
    // by enable.
    expected.insert(expected.end(), {"autostart:is_enabled", "autostart:enable", "exit:0"});
    std::vector<std::string> seen;
    // "claim" events are dropped, so the expected order does not depend on whether or how often
    // they appear.
    for (const auto& e : fake->events) {
      if (e != "claim") seen.push_back(e);
    }
    EXPECT_EQ(seen, expected) << (at_login ? "at login" : "plain start");
  }
}

// The child process must exit with code 1; the explicit exit(0) turns a tray failure that did not
// end the program into a wrong exit code instead of a pass.
TEST(SetupDeathTest, AFailedTrayEndsTheProgramBeforeAnythingElse) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto platform = std::make_unique<FakePlatform>();
        platform->fail_tray = true;
        std::vector<std::string> ignored;
        auto autostart = std::make_shared<FakeAutostart>(ignored);
        auto app = ostrel::assemble(shell::running_executable())
                       .facility(autostart).build(ostrel::app_config(), {"x"}, std::move(platform));
        if (app.ok()) (void)app.value().run(ostrel::on_run_event);
        std::exit(0);  // only reached when the failure was not fatal
      },
      ::testing::ExitedWithCode(1), "");
}
