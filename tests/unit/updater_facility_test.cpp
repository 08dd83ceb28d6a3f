// The updater's and the process facility's commands as the page calls them: arguments,
// handles, and the exit request that a restart goes through before the program starts again.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "config.hpp"
#include "shell/app.hpp"
#include "shell/process.hpp"
#include "shell/updater.hpp"
#include "support/fake_platform.hpp"
#include "support/page_calls.hpp"
#include "update_config.hpp"

using testing_support::Answers;
using testing_support::FakePlatform;
using testing_support::send;

namespace {

// The app with a raw pointer to the platform it was built with, taken before the move.
struct Built {
  FakePlatform* fake;
  shell::App app;
};

// The installer and restart callbacks capture trace and installs by reference, so both must
// outlive the app's run.
Built build(std::vector<std::string>& trace, int& installs) {
  auto platform = std::make_unique<FakePlatform>();
  FakePlatform* fake = platform.get();
  auto settings = ostrel::update_settings();
  settings.endpoint = "https://127.0.0.1:9/desktop/latest.json";  // nothing listens: fails at once
  shell::Builder builder;
  builder.facility(std::make_shared<shell::UpdaterFacility>(
      settings, [&installs](const std::filesystem::path&, const std::vector<std::string>&) {
        // Counts install calls and reports success, so any install reached would show in installs.
        ++installs;
        return shell::Result<shell::InstallerRestarts>(shell::InstallerRestarts{});
      }));
  builder.facility(std::make_shared<shell::ProcessFacility>([&trace](const std::vector<std::string>& args) {
    // Records the program path, the first argument of the restart.
    trace.push_back("restart:" + args.at(0));
  }));
  // Started with --autostart, so a restart must pass the same arguments again.
  auto app = builder.build(ostrel::app_config(), {"/opt/ostrel/ostrel-desktop", "--autostart"}, std::move(platform));
  EXPECT_TRUE(app.ok());
  return {fake, std::move(app.value())};
}

TEST(UpdaterCommands, RefuseBadArgumentsAndUnknownHandles) {
  std::vector<std::string> trace;
  int installs = 0;
  auto [fake, app] = build(trace, installs);
  Answers answers;
  struct Case {
    shell::Json message;
    std::string error;
  };
  // Each message is paired with the exact error text the page must receive.
  const Case cases[] = {
      {{{"command", "updater_download"}, {"args", {{"onEvent", 1}}}},
       "invalid args `rid` for command `updater_download`: expected a resource id"},
      {{{"command", "updater_download"}, {"args", {{"rid", 1}}}},
       "invalid args `onEvent` for command `updater_download`: expected a channel id"},
      {{{"command", "updater_download"}, {"args", {{"rid", 1}, {"onEvent", 2}, {"timeout", -5}}}},
       "invalid args `timeout` for command `updater_download`: expected a time in milliseconds"},
      {{{"command", "updater_download"}, {"args", {{"rid", 99}, {"onEvent", 2}, {"timeout", 1000}}}},
       "the update handle is unknown or was released"},
      {{{"command", "updater_install"}, {"args", {{"rid", "1"}}}},
       "invalid args `rid` for command `updater_install`: expected a resource id"},
      {{{"command", "updater_install"}, {"args", {{"rid", 99}}}}, "the update handle is unknown or was released"},
      {{{"command", "resource_close"}, {"args", {{"rid", 1.5}}}},
       "invalid args `rid` for command `resource_close`: expected a resource id"},
      {{{"command", "resource_close"}, {"args", {{"rid", 99}}}}, "the update handle is unknown or was released"},
      {{{"command", "process_exit"}, {"args", {{"code", "0"}}}},
       "invalid args `code` for command `process_exit`: expected an integer"},
  };
  // n counts messages sent, so wait_for(++n) waits for the answer to the latest one.
  std::size_t n = 0;
  fake->script([&](FakePlatform& p) {
    for (const auto& c : cases) {
      send(p, answers, c.message);
      auto answer = answers.wait_for(++n);
      EXPECT_EQ(answer, (shell::Json{{"ok", false}, {"error", c.error}})) << c.message.dump();
    }
    p.request_exit(0);
  });
  // No run-event handler is needed here.
  app.run(nullptr);
  // None of the refused calls reaches the installer.
  EXPECT_EQ(installs, 0);
}

TEST(UpdaterCommands, ACheckThatCannotReachTheServerFailsWithAText) {
  std::vector<std::string> trace;
  int installs = 0;
  auto [fake, app] = build(trace, installs);
  Answers answers;
  fake->script([&](FakePlatform& p) {
    send(p, answers, {{"command", "updater_check"}});
    auto answer = answers.wait_for(1);
    EXPECT_EQ(answer["ok"], false);
    EXPECT_TRUE(answer["error"].get<std::string>().starts_with("the update check failed: ")) << answer.dump();
    p.request_exit(0);
  });
  app.run(nullptr);
}

TEST(ProcessCommands, ExitEndsTheLoopWithTheCodeThroughTheExitRequest) {
  std::vector<std::string> trace;
  int installs = 0;
  auto [fake, app] = build(trace, installs);
  Answers answers;
  // The exit goes through the loop's exit request, not straight out of the process.
  fake->script([&](FakePlatform& p) { send(p, answers, {{"command", "process_exit"}, {"args", {{"code", 3}}}}); });
  int code = app.run([&](shell::AppHandle&, const shell::RunEvent& e) {
    if (e.kind == shell::RunEventKind::ExitRequested) trace.push_back("exit-requested:" + std::to_string(e.exit_code));
  });
  // run returns the code that process_exit was given.
  EXPECT_EQ(code, 3);
  // The page is answered ok before the program stops.
  EXPECT_EQ(answers.wait_for(1), (shell::Json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(trace, (std::vector<std::string>{"exit-requested:3"}));
}

TEST(ProcessCommands, RestartGoesThroughTheExitRequestThenStartsTheProgramWithItsArguments) {
  std::vector<std::string> trace;
  int installs = 0;
  auto [fake, app] = build(trace, installs);
  Answers answers;
  fake->script([&](FakePlatform& p) { send(p, answers, {{"command", "process_restart"}}); });
  // The handler records the exit request, so the trace shows its order against the restart.
  app.run([&](shell::AppHandle&, const shell::RunEvent& e) {
    if (e.kind == shell::RunEventKind::ExitRequested) trace.push_back("exit-requested");
  });
  EXPECT_EQ(answers.wait_for(1), (shell::Json{{"ok", true}, {"value", nullptr}}));
  // The restart comes only after the exit request has passed through the handler, and starts the
  // same program path.
  EXPECT_EQ(trace, (std::vector<std::string>{"exit-requested", "restart:/opt/ostrel/ostrel-desktop"}));
}

}  // namespace
