#pragma once
// Children an earlier copy of the program left running. A copy that crashed, was killed, or
// lost its display at logout may leave its bridge behind; the next copy's bridge then finds the
// port taken and restarts for ever while the page talks to the stale one. Before a child is
// started, such leftovers of the same executable are stopped.
//
// What counts as a leftover is decided here, once for every platform. A platform gives only a
// ProcessTable: its process list and a way to stop one of them (Linux: /proc and a tree kill,
// linux/leftover_processes.cpp).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "shell/result.hpp"

namespace shell {

// One process as the platform's process list shows it.
struct ProcessEntry {
  std::uint32_t pid = 0;
  std::uint32_t parent = 0;          // 0 when it has none or it is unknown
  std::filesystem::path executable;  // the file it was started from; empty when it cannot be read
  bool current_user = false;         // runs as the user this program runs as
  // When it started, in the platform's own units (0: unknown). Tells a process apart from a
  // later one that got the same id, and a parent from a process that only took a dead
  // parent's id (Windows reuses ids without reparenting).
  std::uint64_t started = 0;
};

// What a platform gives the decision.
struct ProcessTable {
  // Every process the platform can see, other users' included (marked as such).
  std::function<Result<std::vector<ProcessEntry>>()> list;
  // Stops the process and every process it started, and returns once they are gone. Does
  // nothing when the id now belongs to another process (its start differs from `started`).
  std::function<Result<void>(const ProcessEntry&)> stop;
};

// The processes of `table` that an earlier copy left running from `executable`:
// - they run exactly that file (the same path: not merely a file of the same name);
// - they run as the current user: another user's processes are never touched;
// - no copy of this program still holds them: neither this process (`self`) nor any process
//   of the current user running a file named as this program runs (`self`'s file name) is
//   among their ancestors. A copy in another session of the same user keeps its own child.
// Nothing is a leftover when `self` is not in the table: its own processes could not be told
// apart from the others.
std::vector<ProcessEntry> leftover_processes(const std::vector<ProcessEntry>& table,
                                             const std::filesystem::path& executable, std::uint32_t self);

// Lists, decides and stops; gives the ids of the processes stopped. Stops the others when one
// cannot be stopped, and then fails with the reasons.
Result<std::vector<std::uint32_t>> stop_leftover_processes(const ProcessTable& platform,
                                                           const std::filesystem::path& executable,
                                                           std::uint32_t self);

}  // namespace shell
