// The arguments an update's restart starts the program with: the window comes back as it was
// when the restart came, whatever the running copy was started with. The rule, then the shell
// asking it at the moment of the page's restart request and handing its answer to the restart.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "config.hpp"
#include "relaunch.hpp"
#include "shell/app.hpp"
#include "shell/process.hpp"
#include "support/fake_platform.hpp"

using testing_support::FakePlatform;

namespace {

using Args = std::vector<std::string>;
const std::string kProgram = "/opt/ostrel/ostrel-desktop";

TEST(RelaunchArguments, TheWindowComesBackShownExactlyWhenItWasShown) {
  struct Case {
    const char* name;
    Args running;
    bool shown;
    Args restarted;
  };
  const Case cases[] = {
      {"started at login, opened by the owner", {kProgram, "--autostart"}, true, {kProgram}},
      {"started at login, still in the tray", {kProgram, "--autostart"}, false, {kProgram, "--autostart"}},
      {"started by hand, shown", {kProgram}, true, {kProgram}},
      {"started by hand, closed to the tray", {kProgram}, false, {kProgram, "--autostart"}},
      {"other arguments stay where they are", {kProgram, "--x", "--autostart", "y"}, true, {kProgram, "--x", "y"}},
      {"hidden with other arguments", {kProgram, "--x", "--autostart", "y"}, false,
       {kProgram, "--x", "--autostart", "y"}},
      {"every copy of the flag goes", {kProgram, "--autostart", "--autostart"}, true, {kProgram}},
      {"a flag-like program name is the name", {"--autostart"}, true, {"--autostart"}},
      {"a flag-like program name, hidden", {"--autostart"}, false, {"--autostart", "--autostart"}},
      {"no arguments at all", {}, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ostrel::relaunch_arguments(c.running, c.shown), c.restarted);
  }
}

// The main window's state when the page asks for the restart decides: the loop has ended and
// the windows are gone by the time the program is started again.
TEST(RelaunchArguments, TheRestartTakesThemWhenItIsRequested) {
  struct Case {
    const char* name;
    Args running;
    bool visible;
    bool minimized;
    Args restarted;
  };
  const Case cases[] = {
      {"shown", {kProgram, "--autostart"}, true, false, {kProgram}},
      {"hidden", {kProgram}, false, false, {kProgram, "--autostart"}},
      {"minimized counts as out of sight", {kProgram}, true, true, {kProgram, "--autostart"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto platform = std::make_unique<FakePlatform>();
    FakePlatform* fake = platform.get();
    Args restarted_with;
    auto built = shell::Builder()
                     .facility(std::make_shared<shell::ProcessFacility>(
                         [&](const Args& args) { restarted_with = args; }))
                     .relaunch_arguments(ostrel::relaunch_arguments_now)
                     .build(ostrel::app_config(), c.running, std::move(platform));
    ASSERT_TRUE(built.ok());
    shell::AppHandle app = built.value().handle();
    fake->script([&](FakePlatform& p) {
      auto& window = *p.windows.at(ostrel::kMainWindow);
      window.visible = c.visible;
      window.minimized = c.minimized;
      app.request_restart();
      // Whatever the window does after the request no longer counts.
      window.visible = !c.visible;
    });
    EXPECT_EQ(built.value().run(nullptr), 0);
    EXPECT_EQ(restarted_with, c.restarted);
  }
}

TEST(RelaunchArguments, WithoutARuleTheRestartKeepsTheRunningArguments) {
  auto platform = std::make_unique<FakePlatform>();
  FakePlatform* fake = platform.get();
  Args restarted_with;
  auto built = shell::Builder()
                   .facility(std::make_shared<shell::ProcessFacility>([&](const Args& args) { restarted_with = args; }))
                   .build(ostrel::app_config(), {kProgram, "--autostart"}, std::move(platform));
  ASSERT_TRUE(built.ok());
  shell::AppHandle app = built.value().handle();
  fake->script([&](FakePlatform&) { app.request_restart(); });
  built.value().run(nullptr);
  EXPECT_EQ(restarted_with, (Args{kProgram, "--autostart"}));
}

// An update's installer that starts the program again itself takes the restart over while it
// runs; one that has ended by then (refused, failed) leaves it to the program.
TEST(RelaunchArguments, TheRestartIsTheInstallersOnlyWhileItSaysItRestarts) {
  struct Case {
    const char* what;
    std::optional<bool> installer_runs;  // nullopt: no installer was started
    bool program_restarts;
  };
  const Case cases[] = {
      {"no installer", std::nullopt, true},
      {"the installer runs", true, false},
      {"the installer has ended", false, true},
  };
  for (const auto& c : cases) {
    auto platform = std::make_unique<FakePlatform>();
    FakePlatform* fake = platform.get();
    bool restarted = false;
    auto built = shell::Builder()
                     .facility(std::make_shared<shell::ProcessFacility>([&](const Args&) { restarted = true; }))
                     .build(ostrel::app_config(), {kProgram}, std::move(platform));
    ASSERT_TRUE(built.ok());
    shell::AppHandle app = built.value().handle();
    if (c.installer_runs) app.set_installer_restarts([runs = *c.installer_runs] { return runs; });
    fake->script([&](FakePlatform&) { app.request_restart(); });
    built.value().run(nullptr);
    EXPECT_EQ(restarted, c.program_restarts) << c.what;
  }
}

}  // namespace
