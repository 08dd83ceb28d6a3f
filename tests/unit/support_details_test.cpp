// `support_details`: what the program tells support of itself, through the page channel as the
// main window's page calls it, and refused to any other window.

#include "support_details.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "config.hpp"
#include "shell/autostart.hpp"
#include "shell/updater.hpp"
#include "supervisor.hpp"
#include "support/fake_platform.hpp"
#include "support/fake_supervision.hpp"
#include "support/page_calls.hpp"
#include "tray.hpp"
#include "update_config.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::Answers;
using testing_support::FakeChildProcesses;
using testing_support::FakePlatform;
using testing_support::ManualRuntime;
using testing_support::send;

// Tests the support_details command end to end and its JSON builder on its own. The first test
// builds an app with fake children, a fixed start-at-login answer, an updater aimed at an address
// nobody answers and a sidecar state on a manual runtime; scripted page calls then check version,
// system, tray host, start at login, bridge view, the last update check and the log. The second
// reads support_details_json with nothing known, and the third checks that the capabilities grant
// the command to the main window only.
struct FixedAutostart : shell::Autostart {
  explicit FixedAutostart(shell::Result<bool> answer) : answer_(std::move(answer)) {}
  shell::Result<bool> is_enabled() override { return answer_; }
  shell::Result<void> enable() override { return {}; }
  shell::Result<bool> answer_;
};

// Milliseconds since the epoch, the unit the answer's "at" fields are compared in.
long long now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Keeps only each entry's "line" text, dropping its time.
std::vector<std::string> lines_of(const shell::Json& log) {
  std::vector<std::string> lines;
  for (const auto& entry : log) lines.push_back(entry["line"].get<std::string>());
  return lines;
}

TEST(SupportDetails, TellTheVersionSystemTrayStartAtLoginBridgeLastCheckAndLog) {
  const auto before = now_ms();
  auto platform = std::make_unique<FakePlatform>();
  FakePlatform* fake = platform.get();
  // A bridge file to start: the supervisor looks for it before it asks for a child.
  const auto resources = std::filesystem::temp_directory_path() / ("ostrel-support-" + std::to_string(before));
  std::filesystem::create_directories(resources / "bridge");
  { std::ofstream(resources / "bridge" / shell::executable_name("ostrel-bridge")) << "#!/bin/sh\n"; }
  fake->use_resources(resources);
  ManualRuntime clock;
  clock.hold_sleeps();
  auto children = std::make_shared<FakeChildProcesses>();
  auto settings = ostrel::update_settings();
  settings.endpoint = "https://127.0.0.1:9/desktop/latest.json";  // nothing listens: fails at once

  shell::Builder builder;
  builder.facility(children);
  builder.facility(std::make_shared<shell::UpdaterFacility>(
      settings, [](const std::filesystem::path&, const std::vector<std::string>&) {
        return shell::Result<shell::InstallerRestarts>(shell::InstallerRestarts{});
      }));
  builder.facility(std::make_shared<FixedAutostart>(true));
  builder.manage(std::make_shared<ostrel::SidecarState>(clock.runtime()));
  builder.command(ostrel::kSupportDetailsCommand, ostrel::support_details);
  auto built = builder.build(ostrel::app_config(), {"ostrel-desktop"}, std::move(platform));
  ASSERT_TRUE(built.ok()) << built.error().message;
  auto app = built.value().handle();
  // The tray exists only after setup_tray, so its host is set afterwards; the answer reports it as
  // tray.shownBy.
  ASSERT_TRUE(ostrel::setup_tray(app).ok());
  fake->tray->host = "StatusNotifierItem";

  // The bridge says something and ends; the supervisor plans its restart and waits.
  ostrel::spawn_sidecar(app);
  ASSERT_TRUE(children->wait_for_spawns(1));
  children->send(0, shell::ChildStdout{"escuchando en 127.0.0.1:8080"});
  clock.advance(1s);
  children->end(0, 3);
  // With sleeps held, the restart waits, so the bridge reads as not running with one restart and
  // last exit code 3.
  ASSERT_TRUE(clock.wait_for_sleeps(1));

  Answers answers;
  // Each call waits for its answer before the next, fixing the log order; the third is sent from a
  // window named "other".
  fake->script([&](FakePlatform& p) {
    send(p, answers, {{"command", "updater_check"}});
    (void)answers.wait_for(1);
    send(p, answers, {{"command", "support_details"}});
    (void)answers.wait_for(2);
    send(p, answers, {{"command", "support_details"}}, "other");
    (void)answers.wait_for(3);
    p.request_exit(0);
  });
  built.value().run(nullptr);
  const auto after = now_ms();

  // wait_for(n) returns the nth answer: the second is the first support_details reply.
  const auto answer = answers.wait_for(2);
  ASSERT_EQ(answer["ok"], true) << answer.dump();
  const auto& d = answer["value"];
  EXPECT_EQ(d["version"], ostrel::app_config().version);
  EXPECT_EQ(d["system"], shell::system_description());
  EXPECT_EQ(d["tray"], (shell::Json{{"shownBy", "StatusNotifierItem"}}));
  EXPECT_EQ(d["startAtLogin"], (shell::Json{{"enabled", true}}));

  const auto& bridge = d["bridge"];
  EXPECT_EQ(bridge["running"], false);
  EXPECT_EQ(bridge["restarts"], 1);
  EXPECT_EQ(bridge["lastExit"]["code"], 3);
  EXPECT_TRUE(bridge["lastExit"]["signal"].is_null());
  EXPECT_GE(bridge["lastExit"]["at"].get<long long>(), before);
  EXPECT_LE(bridge["lastExit"]["at"].get<long long>(), after);

  const auto& check = d["updates"]["lastCheck"];
  EXPECT_EQ(check["result"], "failed");
  // Only the prefix is fixed; the rest depends on the connection error.
  EXPECT_TRUE(check["reason"].get<std::string>().starts_with("the update check failed: ")) << check.dump();
  EXPECT_FALSE(check.contains("version"));
  EXPECT_GE(check["at"].get<long long>(), before);
  EXPECT_LE(check["at"].get<long long>(), after);

  // The relayed and supervisor lines in order, then the failed check the updater logged.
  const auto lines = lines_of(d["log"]);
  // Three lines from the bridge and the supervisor, then the updater's line, which embeds the same
  // reason as lastCheck.
  ASSERT_EQ(lines.size(), 4u) << d["log"].dump();
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3),
            (std::vector<std::string>{"[bridge] escuchando en 127.0.0.1:8080", "[ostrel] sidecar terminated: Some(3)",
                                      "[ostrel] el servicio murió tras 1s — reintento #1 en 2s"}));
  EXPECT_EQ(lines[3], "[ostrel] updater_check failed: " + check["reason"].get<std::string>());
  for (const auto& entry : d["log"]) {
    EXPECT_GE(entry["at"].get<long long>(), before);
    EXPECT_LE(entry["at"].get<long long>(), after);
  }

  // Granted to the main window only.
  EXPECT_EQ(answers.wait_for(3),
            (shell::Json{{"ok", false}, {"error", "command support_details not allowed for window other"}}));

  // Stop the supervisor, wake the held restart, close the child and join every thread before
  // removing the folder.
  ostrel::kill_sidecar(app);
  clock.release_sleeps();
  children->close_all();
  clock.join_all();
  std::filesystem::remove_all(resources);
}

// With no tray and no sidecar state, the details report an empty host, a false start-at-login flag
// with the read error, zeroed bridge fields, a null lastCheck and an empty log.
TEST(SupportDetails, SayWhatIsNotKnown) {
  auto platform = std::make_unique<FakePlatform>();
  shell::Builder builder;
  builder.facility(std::make_shared<FixedAutostart>(shell::make_error("the Run key cannot be read")));
  auto built = builder.build(ostrel::app_config(), {"ostrel-desktop"}, std::move(platform));
  ASSERT_TRUE(built.ok());
  const auto d = ostrel::support_details_json(built.value().handle());
  EXPECT_EQ(d["tray"], (shell::Json{{"shownBy", ""}}));
  EXPECT_EQ(d["startAtLogin"], (shell::Json{{"enabled", false}, {"error", "the Run key cannot be read"}}));
  EXPECT_EQ(d["bridge"], (shell::Json{{"running", false}, {"restarts", 0}, {"lastExit", nullptr}}));
  EXPECT_EQ(d["updates"], (shell::Json{{"lastCheck", nullptr}}));
  EXPECT_EQ(d["log"], shell::Json::array());
}

// Reads the configuration directly: only the capability for window "main" lists the command.
TEST(SupportDetails, OnlyTheMainWindowMayAsk) {
  for (const auto& capability : ostrel::app_config().capabilities) {
    EXPECT_EQ(capability.commands.count("support_details"), capability.window == "main" ? 1u : 0u) << capability.window;
  }
}

}  // namespace
