#pragma once
// The process table under /proc, and stopping a process together with all it started.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/result.hpp"

namespace shell::os {

struct ProcessInfo {
  pid_t pid = 0;
  pid_t ppid = 0;
  pid_t pgid = 0;
  char state = '?';             // 'Z' zombie, 'X' dead, 'T' stopped, ...
  std::uint64_t start_time = 0; // clock ticks since boot; tells a reused pid apart

  bool gone() const { return state == 'Z' || state == 'X'; }
};

// One line of /proc/<pid>/stat; none when it cannot be parsed.
std::optional<ProcessInfo> parse_proc_stat(const std::string& line);

std::optional<ProcessInfo> read_process(pid_t pid);
Result<std::vector<ProcessInfo>> read_process_table();

// The live processes that belong to the tree: `root` itself (when given) and its
// descendants, every member of process group `pgid` and their descendants. A process that
// left the group or session is still found through its parent links.
std::vector<ProcessInfo> tree_members(const std::vector<ProcessInfo>& table, std::optional<pid_t> root, pid_t pgid);

// Freezes the tree with SIGSTOP until no new member appears (a stopped process cannot fork,
// and a frozen parent keeps its children's links), then SIGKILLs all of it and waits until
// every member is gone. `root_alive`: `pgid` is also the pid of a live process to start from.
Result<void> kill_process_tree(pid_t pgid, bool root_alive);

}  // namespace shell::os
