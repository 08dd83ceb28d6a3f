// The Windows child processes with real programs: lines of both streams, the end reported
// once and last, and a stop that leaves nothing of the tree, with taskkill asked exactly.

#include "windows/child_process.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/child_events.hpp"
#include "windows/handle.hpp"

namespace {

using testing_support::collect;
using testing_support::read_lines;
using testing_support::Collected;
using testing_support::fixture;

TEST(WindowsChildProcesses, RelaysTheLinesOfBothStreamsAndReportsTheEndOnceAndLast) {
  auto children = shell::make_child_processes();
  auto spawned = children->spawn({fixture("lines_bridge.exe"), {}, {}, std::nullopt});
  ASSERT_TRUE(spawned.ok()) << spawned.error().message;
  const Collected c = collect(spawned.value().events);
  EXPECT_EQ(c.out, (std::vector<std::string>{"uno", "dos con CRLF", "ma\xf1" "ana \xff", "sin fin"}));
  EXPECT_EQ(c.err, std::vector<std::string>{"un error"});
  EXPECT_TRUE(c.errors.empty());
  ASSERT_TRUE(c.end.has_value());
  EXPECT_EQ(c.end->code, 3);
  EXPECT_TRUE(c.end_was_last);
}

TEST(WindowsChildProcesses, AProgramThatCannotStartIsAnError) {
  auto children = shell::make_child_processes();
  auto spawned = children->spawn({fixture("no-such-program.exe"), {}, {}, std::nullopt});
  EXPECT_FALSE(spawned.ok());
}

// The tree: the root, its child (which ends at once) and the grandchild the child left behind.
struct Tree {
  shell::SpawnedChild spawned;
  std::vector<shell::os::Handle> members;
  std::vector<DWORD> pids;
};

Tree start_tree(shell::ChildProcesses& children) {
  auto spawned = children.spawn({fixture("tree_bridge.exe"), {"2"}, {}, std::nullopt});
  if (!spawned) ADD_FAILURE() << spawned.error().message;
  Tree tree{std::move(spawned.value()), {}, {}};
  const auto lines = read_lines(tree.spawned.events, 3);
  EXPECT_EQ(lines.size(), 3u);
  for (const auto& line : lines) {
    const DWORD pid = static_cast<DWORD>(std::stoul(line.substr(4)));
    tree.pids.push_back(pid);
    // Held open, so that the pid cannot name another process once this one has ended.
    tree.members.emplace_back(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  }
  return tree;
}

std::vector<DWORD> still_running(const Tree& tree) {
  std::vector<DWORD> running;
  for (std::size_t i = 0; i < tree.members.size(); ++i) {
    if (tree.members[i] && WaitForSingleObject(tree.members[i].get(), 0) == WAIT_TIMEOUT) running.push_back(tree.pids[i]);
  }
  return running;
}

TEST(WindowsChildProcesses, KillTreeAsksTaskkillExactlyThenLeavesNoDescendant) {
  const auto record = std::filesystem::temp_directory_path() / ("taskkill-" + std::to_string(GetCurrentProcessId()));
  std::error_code ignored;
  std::filesystem::remove(record, ignored);
  SetEnvironmentVariableW(L"TASKKILL_RECORD", record.wstring().c_str());
  // The stand-in stops nothing, as Wine's own taskkill with /T: the job has to do it all.
  auto children = shell::os::make_child_processes(fixture("taskkill_recorder.exe"));
  Tree tree = start_tree(*children);
  ASSERT_EQ(tree.pids.size(), 3u);
  Sleep(700);  // the middle process has ended: the grandchild is an orphan now
  auto killed = children->kill_tree(tree.pids[0]);
  EXPECT_TRUE(killed.ok()) << killed.error().message;
  EXPECT_EQ(still_running(tree), std::vector<DWORD>{});
  std::ifstream in(record);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "/F /T /PID " + std::to_string(tree.pids[0]) + "\n");
  const Collected rest = collect(tree.spawned.events);
  EXPECT_TRUE(rest.end.has_value());
  std::filesystem::remove(record, ignored);
}

TEST(WindowsChildProcesses, KillTreeWithTheSystemTaskkillLeavesNoDescendant) {
  wchar_t windows[MAX_PATH] = {};
  GetSystemWindowsDirectoryW(windows, MAX_PATH);
  EXPECT_EQ(shell::os::system_taskkill(), std::filesystem::path(windows) / L"System32" / L"taskkill.exe");
  auto children = shell::make_child_processes();
  Tree tree = start_tree(*children);
  ASSERT_EQ(tree.pids.size(), 3u);
  auto killed = children->kill_tree(tree.pids[0]);
  EXPECT_TRUE(killed.ok()) << killed.error().message;
  EXPECT_EQ(still_running(tree), std::vector<DWORD>{});
}

}  // namespace
