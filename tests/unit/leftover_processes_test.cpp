// Which processes count as a bridge an earlier copy left running: the same file at the same
// path, the same user, and no live copy of the program among its ancestors. The same decision
// for every platform; each platform only lists and stops.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "leftover_processes.hpp"

namespace {

using shell::ProcessEntry;
using Pids = std::vector<std::uint32_t>;

const std::string kBundle = "/home/ana/.local/share/ostrel-desktop";
const std::string kProgram = kBundle + "/ostrel-desktop";
const std::string kBridge = kBundle + "/bridge/ostrel-bridge";
constexpr std::uint32_t kSelf = 100;

ProcessEntry proc(std::uint32_t pid, std::uint32_t parent, std::string exe, bool mine = true,
                  std::uint64_t started = 0) {
  return {pid, parent, exe, mine, started == 0 ? pid : started};
}

// The system around every case: init, the user's service manager, and this program.
std::vector<ProcessEntry> around() {
  return {proc(1, 0, "/usr/lib/systemd/systemd", false), proc(50, 1, "/usr/lib/systemd/systemd"),
          proc(kSelf, 50, kProgram)};
}

Pids leftovers(std::vector<ProcessEntry> extra, std::uint32_t self = kSelf, const std::string& bridge = kBridge) {
  auto table = around();
  table.insert(table.end(), extra.begin(), extra.end());
  Pids pids;
  for (const auto& p : shell::leftover_processes(table, bridge, self)) pids.push_back(p.pid);
  return pids;
}

TEST(LeftoverProcesses, OnlyABridgeFromThisPathThatNoCopyHoldsAnyMore) {
  struct Case {
    const char* name;
    std::vector<ProcessEntry> extra;
    Pids expected;
  };
  const Case cases[] = {
      // Left behind: its copy is gone, and init or the user's service manager took it in.
      {"taken in by init", {proc(300, 1, kBridge)}, {300}},
      {"taken in by the user's service manager", {proc(300, 50, kBridge)}, {300}},
      {"under some other program", {proc(290, 50, "/usr/bin/bash"), proc(300, 290, kBridge)}, {300}},
      {"two of them", {proc(300, 1, kBridge), proc(301, 50, kBridge)}, {300, 301}},
      {"a copy of itself it forked", {proc(300, 1, kBridge), proc(301, 300, kBridge)}, {300, 301}},
      // Held by a live copy of the program.
      {"this program's own child", {proc(300, kSelf, kBridge)}, {}},
      {"started by this program's child", {proc(300, kSelf, kBridge), proc(301, 300, kBridge)}, {}},
      {"another copy's, in another session", {proc(200, 50, kProgram), proc(300, 200, kBridge)}, {}},
      {"a copy still running from the bundle an update moved away",
       {proc(200, 50, "/home/ana/.local/share/.ostrel-desktop.previous/ostrel-desktop"), proc(300, 200, kBridge)},
       {}},
      // Not this program's bridge at all.
      {"another user's, from a shared install", {proc(300, 1, kBridge, false)}, {}},
      {"a file of the same name elsewhere", {proc(300, 1, "/tmp/ostrel-bridge")}, {}},
      {"the same name in another bundle", {proc(300, 1, "/opt/ostrel-desktop/bridge/ostrel-bridge")}, {}},
      {"a process whose file cannot be read", {proc(300, 1, "")}, {}},
      // The links are not to be trusted blindly.
      {"a copy that only took a dead parent's id",
       {proc(200, 50, kProgram, true, 9000), proc(300, 200, kBridge, true, 500)}, {300}},
      {"another user's program of the same name holds nothing of ours",
       {proc(200, 1, kProgram, false), proc(300, 200, kBridge)}, {300}},
      {"a loop in the parent links",
       {proc(300, 301, kBridge, true, 5), proc(301, 300, "/usr/bin/bash", true, 5)}, {300}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(leftovers(c.extra), c.expected);
  }
}

TEST(LeftoverProcesses, PathsAreComparedAsPaths) {
  const std::vector<ProcessEntry> orphan = {proc(300, 1, kBridge)};
  EXPECT_EQ(leftovers(orphan, kSelf, kBundle + "/bridge/../bridge/./ostrel-bridge"), (Pids{300}));
  EXPECT_EQ(leftovers(orphan, kSelf, kBundle + "/bridge/ostrel-bridge-2"), (Pids{}));
}

// Without its own entry, this program could not tell its own children from the others'.
TEST(LeftoverProcesses, NothingWhenThisProgramIsNotInTheList) {
  EXPECT_EQ(leftovers({proc(300, 1, kBridge)}, 4242), (Pids{}));
  auto table = around();
  table[2].executable.clear();
  table.push_back(proc(300, 1, kBridge));
  EXPECT_TRUE(shell::leftover_processes(table, kBridge, kSelf).empty());
}

TEST(LeftoverProcesses, StoppingGoesOnPastOneThatFailsAndSaysWhy) {
  std::vector<std::uint32_t> asked;
  shell::ProcessTable platform{
      [] {
        auto table = around();
        for (std::uint32_t pid : {300u, 301u, 302u}) table.push_back(proc(pid, 1, kBridge));
        return shell::Result<std::vector<ProcessEntry>>(table);
      },
      [&](const ProcessEntry& p) -> shell::Result<void> {
        asked.push_back(p.pid);
        if (p.pid == 301) return shell::make_error("cannot signal process 301: Operation not permitted");
        return {};
      },
  };
  auto stopped = shell::stop_leftover_processes(platform, kBridge, kSelf);
  EXPECT_EQ(asked, (Pids{300, 301, 302}));
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message, "cannot signal process 301: Operation not permitted");

  platform.stop = [&](const ProcessEntry&) { return shell::Result<void>(); };
  stopped = shell::stop_leftover_processes(platform, kBridge, kSelf);
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped.value(), (Pids{300, 301, 302}));

  platform.list = [] { return shell::Result<std::vector<ProcessEntry>>(shell::make_error("cannot list /proc")); };
  stopped = shell::stop_leftover_processes(platform, kBridge, kSelf);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message, "cannot list /proc");
}

}  // namespace
