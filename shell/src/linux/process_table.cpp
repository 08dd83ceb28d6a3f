/*
 * Builds the process table for the leftover-process logic from /proc. list reads every process
 * that has not ended and adds the file it runs and whether it runs as this user. stop kills one,
 * refusing pid 1 and this process. Both identify a process by its pid together with its start
 * time, so a pid reused since listing is left alone. process_table hands the two over as
 * callables.
 */
#include "linux/process_table.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

#include "linux/child_process_tree.hpp"

namespace shell::os {
namespace {

constexpr std::string_view kDeleted = " (deleted)";

std::filesystem::path executable_of(pid_t pid) {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  if (ec) return {};
  std::string text = path.string();
  // A running file that was replaced reads as "/opt/app/prog (deleted)"; dropping the suffix gives
  // back "/opt/app/prog".
  if (text.ends_with(kDeleted)) text.resize(text.size() - kDeleted.size());
  return text;
}

// The "Uid:" line of /proc/<pid>/status: real, effective, saved and file system user.
bool runs_as_me(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with("Uid:")) continue;
    std::istringstream fields(line.substr(4));
    long long real = -1, effective = -1;
    // Only the first two numbers are read; a line that does not parse counts as another user.
    if (!(fields >> real >> effective)) return false;
    const uid_t me = ::getuid();
    return real == static_cast<long long>(me) && effective == static_cast<long long>(me);
  }
  return false;
}

ProcessEntry entry_of(const ProcessInfo& info) {
  ProcessEntry e;
  e.pid = static_cast<std::uint32_t>(info.pid);
  e.parent = static_cast<std::uint32_t>(info.ppid);
  e.started = info.start_time;
  e.executable = executable_of(info.pid);
  // Another user's file cannot be read: nothing to tell about its user then.
  e.current_user = !e.executable.empty() && runs_as_me(info.pid);
  return e;
}

Result<std::vector<ProcessEntry>> list() {
  auto table = read_process_table();
  if (!table) return table.error();
  std::vector<ProcessEntry> entries;
  for (const auto& info : table.value()) {
    if (info.gone()) continue;
    entries.push_back(entry_of(info));
  }
  return entries;
}

Result<void> stop(const ProcessEntry& wanted) {
  const auto pid = static_cast<pid_t>(wanted.pid);
  // With kill, pid 0 and negative pids name whole process groups and pid 1 is init, so these are
  // refused, and so is this process.
  if (pid <= 1 || pid == ::getpid()) return make_error("refusing to stop process " + std::to_string(pid));
  auto now = read_process(pid);
  // Ended already, or the id is another process's by now.
  if (!now || now->gone() || now->start_time != wanted.started) return {};
  // A process that leads its own group goes with its group and its descendants.
  if (now->pgid == pid) return kill_process_tree(pid, true);
  // ESRCH means it ended in between, which counts as stopped.
  if (::kill(pid, SIGKILL) != 0 && errno != ESRCH) {
    return make_error("cannot stop process " + std::to_string(pid) + ": " + std::strerror(errno));
  }
  // Polls every 2 ms for up to 5 s, until the process is gone or its pid shows another start time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (auto p = read_process(pid); p && !p->gone() && p->start_time == wanted.started; p = read_process(pid)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return make_error("process " + std::to_string(pid) + " still running after SIGKILL");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return {};
}

}  // namespace

ProcessTable process_table() { return {list, stop}; }

}  // namespace shell::os
