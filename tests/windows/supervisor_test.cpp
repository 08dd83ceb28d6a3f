// The bridge supervisor with real Windows processes: lines relayed with their prefixes, a bridge
// killed from outside started again on the restart schedule, and a stop that leaves none of the
// bridge's children and grandchildren.

#include "supervisor.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "support/child_events.hpp"
#include "support/fake_platform.hpp"
#include "support/real_supervision.hpp"
#include "windows/handle.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::fixture;
using Lines = std::vector<std::string>;

// The delays the supervisor asked to wait before a restart; none is waited, to keep the test short.
struct Delays {
  std::mutex mutex;
  std::vector<std::chrono::seconds> asked;
};

// The real supervision with a fixture as the bridge; the supervisor's waits before a restart
// are recorded in `delays` when given, and not waited.
class RealSupervision : public testing_support::RealSupervision {
 public:
  explicit RealSupervision(const std::string& bridge_fixture, std::shared_ptr<Delays> delays = nullptr)
      : testing_support::RealSupervision(fixture(bridge_fixture), runtime_with(std::move(delays))) {}

 private:
  static ostrel::SupervisorRuntime runtime_with(std::shared_ptr<Delays> delays) {
    auto runtime = ostrel::SupervisorRuntime::system();
    if (delays) {
      runtime.sleep = [delays](std::chrono::seconds delay) {
        std::lock_guard lock(delays->mutex);
        delays->asked.push_back(delay);
      };
    }
    return runtime;
  }
};

bool running(const shell::os::Handle& process) {
  return process && WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

TEST(WindowsSupervisor, RelaysTheBridgesLinesWithTheirPrefixesAndItsEnd) {
  RealSupervision s("lines_bridge.exe");
  ostrel::spawn_sidecar(s.app);
  ASSERT_TRUE(s.wait_for("[ostrel] sidecar terminated: "));
  ostrel::kill_sidecar(s.app);
  EXPECT_EQ(s.starting_with("[bridge] "),
            (Lines{"[bridge] uno", "[bridge] dos con CRLF", "[bridge] ma\xEF\xBF\xBD" "ana \xEF\xBF\xBD", "[bridge] sin fin"}));
  EXPECT_EQ(s.starting_with("[bridge:err] "), Lines{"[bridge:err] un error"});
  // The end is logged once the output is drained.
  const Lines logs = s.logs();
  const auto end = std::find(logs.begin(), logs.end(), "[ostrel] sidecar terminated: Some(3)");
  ASSERT_NE(end, logs.end());
  EXPECT_LT(std::find(logs.begin(), logs.end(), "[bridge] sin fin"), end);
}

TEST(WindowsSupervisor, ABridgeKilledFromOutsideIsStartedAgainOnTheSchedule) {
  auto delays = std::make_shared<Delays>();
  RealSupervision s("idle_bridge.exe", delays);
  ostrel::spawn_sidecar(s.app);
  ASSERT_TRUE(s.wait_for("[bridge] pid "));
  const DWORD first = s.reported_pids().at(0);
  shell::os::Handle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, first));
  ASSERT_TRUE(process);
  ASSERT_TRUE(TerminateProcess(process.get(), 9));

  ASSERT_TRUE(s.wait_for("[bridge] pid ", 2));
  const auto pids = s.reported_pids();
  EXPECT_NE(pids.at(1), first);
  shell::os::Handle second(OpenProcess(SYNCHRONIZE, FALSE, pids.at(1)));
  EXPECT_TRUE(running(second));
  EXPECT_EQ(s.starting_with("[ostrel] sidecar terminated: "), Lines{"[ostrel] sidecar terminated: Some(9)"});
  const Lines restarts = s.starting_with("[ostrel] el servicio murió tras ");
  ASSERT_EQ(restarts.size(), 1u);
  EXPECT_TRUE(restarts[0].ends_with("s — reintento #1 en 2s")) << restarts[0];
  {
    std::lock_guard lock(delays->mutex);
    EXPECT_EQ(delays->asked, std::vector<std::chrono::seconds>{2s});
  }

  ostrel::kill_sidecar(s.app);
  EXPECT_FALSE(running(second));
}

TEST(WindowsSupervisor, StoppingLeavesNoneOfTheBridgesChildrenAndGrandchildren) {
  RealSupervision s("tree_bridge.exe");
  ostrel::spawn_sidecar(s.app);
  ASSERT_TRUE(s.wait_for("[bridge] pid ", 3));
  const auto pids = s.reported_pids();
  ASSERT_EQ(pids.size(), 3u);
  std::vector<shell::os::Handle> members;
  for (DWORD pid : pids) members.emplace_back(OpenProcess(SYNCHRONIZE, FALSE, pid));
  Sleep(700);  // the middle one has ended: the grandchild has no parent left
  ASSERT_TRUE(running(members[0]));
  ASSERT_TRUE(running(members[2]));

  ostrel::kill_sidecar(s.app);
  for (std::size_t i = 0; i < members.size(); ++i) EXPECT_FALSE(running(members[i])) << pids[i];
  ASSERT_TRUE(s.wait_for("[ostrel] sidecar terminated: "));
  EXPECT_TRUE(s.starting_with("[ostrel] el servicio murió").empty());
  EXPECT_TRUE(s.starting_with("[ostrel] taskkill falló").empty());
}

}  // namespace
