// The bridge supervisor with real child processes, the real clock and real threads: relayed
// lines, a restart after a quick exit, and a stop that leaves no process behind.

#include "supervisor.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/fake_platform.hpp"
#include "support/processes.hpp"
#include "support/real_supervision.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::eventually;
using testing_support::fixture;
using testing_support::is_running;
using Lines = std::vector<std::string>;

// The real supervision with a fixture as the bridge (none for "").
class RealSupervision : public testing_support::RealSupervision {
 public:
  explicit RealSupervision(const std::string& bridge_fixture)
      : testing_support::RealSupervision(bridge_fixture.empty() ? std::filesystem::path()
                                                                : std::filesystem::path(fixture(bridge_fixture))) {}
};

// A bridge writing megabytes without a newline is relayed in lines of at most 64 KiB, and what
// it writes after them still arrives.
TEST(SupervisorWithRealProcesses, OutputWithoutNewlinesIsLoggedInBoundedLines) {
  RealSupervision s("sidecar_no_newline");
  ostrel::spawn_sidecar(s.app);
  ASSERT_TRUE(s.wait_for("[ostrel] sidecar terminated: ", 1, 60s));
  ostrel::kill_sidecar(s.app);
  std::size_t pieces = 0;
  std::size_t bytes = 0;
  for (const auto& line : s.logs()) {
    if (line.rfind("[bridge] ", 0) != 0 || line == "[bridge] fin") continue;
    ++pieces;
    bytes += line.size() - 9;
    EXPECT_LE(line.size() - 9, 64u * 1024);
    EXPECT_EQ(line.find("\xEF\xBF\xBD"), std::string::npos) << "a character was split at a cut";
  }
  EXPECT_EQ(bytes, 13107u * 5 * 64);
  EXPECT_GE(pieces, 64u);
  EXPECT_EQ(s.count("[bridge] fin"), 1u);
}

TEST(SupervisorWithRealProcesses, RelaysLinesWithTheirPrefixesReplacingBadBytes) {
  RealSupervision s("sidecar_lines");
  ostrel::spawn_sidecar(s.app);
  ASSERT_TRUE(s.wait_for("[ostrel] sidecar terminated: "));
  ostrel::kill_sidecar(s.app);

  Lines out, err;
  for (const auto& line : s.logs()) {
    if (line.rfind("[bridge] ", 0) == 0) out.push_back(line);
    if (line.rfind("[bridge:err] ", 0) == 0) err.push_back(line);
  }
  EXPECT_EQ(out, (Lines{"[bridge] primera línea", "[bridge] managed=1", "[bridge] mal \xEF\xBF\xBD\xEF\xBF\xBD( fin",
                        "[bridge] crlf", "[bridge] sin salto"}));
  EXPECT_EQ(err, (Lines{"[bridge:err] aviso en stderr", "[bridge:err] "}));
  // The end is logged once the output is drained.
  const Lines logs = s.logs();
  const auto end = std::find(logs.begin(), logs.end(), "[ostrel] sidecar terminated: Some(3)");
  ASSERT_NE(end, logs.end());
  EXPECT_LT(std::find(logs.begin(), logs.end(), "[bridge] sin salto"), end);
}

TEST(SupervisorWithRealProcesses, ABridgeThatExitsAfterOneSecondIsStartedAgainAboutTwoSecondsLater) {
  RealSupervision s("sidecar_quick_exit");
  ostrel::spawn_sidecar(s.app);
  ASSERT_TRUE(s.wait_for("[ostrel] el servicio murió tras "));
  const auto restart_logged = std::chrono::steady_clock::now();
  ASSERT_TRUE(s.wait_for("[bridge] arranque ", 2));
  const auto restarted = std::chrono::steady_clock::now();
  ostrel::kill_sidecar(s.app);

  const Lines logs = s.logs();
  ASSERT_GE(logs.size(), 4u);
  EXPECT_EQ(logs[0].rfind("[bridge] arranque ", 0), 0u) << logs[0];
  EXPECT_EQ(logs[1], "[ostrel] sidecar terminated: Some(1)");
  const std::string restart = logs[2];
  EXPECT_EQ(restart.rfind("[ostrel] el servicio murió tras ", 0), 0u) << restart;
  const std::string tail = "s — reintento #1 en 2s";
  EXPECT_TRUE(restart.size() > tail.size() && restart.compare(restart.size() - tail.size(), tail.size(), tail) == 0)
      << restart;
  EXPECT_EQ(logs[3].rfind("[bridge] arranque ", 0), 0u) << logs[3];
  EXPECT_NE(logs[0], logs[3]);  // another process
  EXPECT_GE(restarted - restart_logged, 1500ms);
}

TEST(SupervisorWithRealProcesses, StoppingLeavesNoneOfTheBridgesProcessesBehind) {
  RealSupervision s("sidecar_tree");
  ostrel::spawn_sidecar(s.app);
  ASSERT_TRUE(s.wait_for("[bridge] pid ", 4));
  std::vector<pid_t> pids;
  for (const auto& line : s.logs()) {
    if (line.rfind("[bridge] pid ", 0) == 0) pids.push_back(static_cast<pid_t>(std::stol(line.substr(13))));
  }
  ASSERT_EQ(pids.size(), 4u);
  for (pid_t pid : pids) ASSERT_TRUE(is_running(pid)) << pid;

  ostrel::kill_sidecar(s.app);
  for (pid_t pid : pids) EXPECT_FALSE(is_running(pid)) << pid;
  ASSERT_TRUE(s.wait_for("[ostrel] sidecar terminated: None"));
  EXPECT_EQ(s.count("[ostrel] el servicio murió"), 0u);
  EXPECT_EQ(s.count("[ostrel] taskkill falló"), 0u);
}

// Live children of this process that run the given fixture.
std::vector<pid_t> running_children_of_fixture(const std::string& name) {
  std::vector<pid_t> found;
  auto table = shell::os::read_process_table();
  if (!table) return found;
  for (const auto& p : table.value()) {
    if (p.ppid != getpid() || p.gone()) continue;
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(p.pid) + "/exe", ec);
    if (!ec && exe == std::filesystem::path(fixture(name))) found.push_back(p.pid);
  }
  return found;
}

// A quit landing while a restart is starting the next bridge (before it, inside posix_spawn, or
// just after): once the stop has returned no bridge runs, since the program may end or exec
// right then and nothing would be left to stop it.
TEST(SupervisorWithRealProcesses, AStopRacingARestartNeverLeavesABridge) {
  for (int round = 0; round < 40; ++round) {
    RealSupervision s("sidecar_idle");
    std::thread restart([&] { ostrel::spawn_sidecar(s.app); });
    std::this_thread::sleep_for(std::chrono::microseconds(round * 50));
    ostrel::kill_sidecar(s.app);
    EXPECT_EQ(running_children_of_fixture("sidecar_idle"), std::vector<pid_t>{}) << "round " << round;
    restart.join();
    ostrel::spawn_sidecar(s.app);  // a restart that comes after the stop starts nothing
    EXPECT_EQ(running_children_of_fixture("sidecar_idle"), std::vector<pid_t>{}) << "round " << round;
  }
}

TEST(SupervisorWithRealProcesses, AnExecutableThatCannotBeStartedGivesOneLine) {
  RealSupervision s("");
  std::ofstream(s.bridge_path()) << "#!/bin/sh\nexit 0\n";
  chmod(s.bridge_path().c_str(), 0644);
  ostrel::spawn_sidecar(s.app);
  EXPECT_EQ(s.logs(), Lines{"[ostrel] failed to spawn sidecar: cannot start " + s.bridge_path().string() +
                            ": Permission denied"});
}

}  // namespace
