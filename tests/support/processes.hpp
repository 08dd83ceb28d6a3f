#pragma once
// Helpers for tests that start real child processes on Linux: reading a child's events
// (support/child_events.hpp), and looking at this process's descriptors and children under /proc.

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "linux/child_process_tree.hpp"
#include "shell/child_process.hpp"
#include "support/child_events.hpp"
#include "support/eventually.hpp"

namespace testing_support {

inline std::size_t open_fd_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Children of this process that ended and were never reaped.
inline std::vector<pid_t> zombie_children() {
  std::vector<pid_t> zombies;
  auto table = shell::os::read_process_table();
  if (!table) return zombies;
  for (const auto& p : table.value()) {
    if (p.ppid == getpid() && p.state == 'Z') zombies.push_back(p.pid);
  }
  return zombies;
}

// True while the process exists and has not ended (a zombie has ended).
inline bool is_running(pid_t pid) {
  auto p = shell::os::read_process(pid);
  return p && !p->gone();
}

}  // namespace testing_support
