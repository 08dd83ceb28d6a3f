/*
 * Reads the process table from /proc and stops a process group together with all its descendants.
 * parse_proc_stat takes the pid, parent, group, state and start time from a stat line.
 * tree_members follows parent links from the group's members and an optional root.
 * kill_process_tree repeats rounds of SIGSTOP over fresh tables until no new member appears, then
 * SIGKILLs the group and every frozen member and polls until each one is dead or a zombie.
 */
#include "linux/child_process_tree.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

namespace shell::os {
namespace {

// Caps the freeze rounds, so a tree that keeps changing cannot keep the loop going forever.
constexpr int kMaxFreezeRounds = 1000;
constexpr auto kDeathWait = std::chrono::seconds(5);
constexpr auto kDeathPoll = std::chrono::milliseconds(2);

using Identity = std::pair<pid_t, std::uint64_t>;

std::optional<pid_t> parse_pid(const std::string& name) {
  // Nine digits at most keeps the value within pid_t (999999999 < 2^31); non-numeric names such as
  // "self" are rejected.
  if (name.empty() || name.size() > 9) return std::nullopt;
  pid_t value = 0;
  for (char c : name) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Sends `sig` unless the process is already gone; an EPERM is kept for the report.
void send(pid_t pid, int sig, std::string& failures) {
  // ESRCH means the process is already gone, which counts as done.
  if (kill(pid, sig) == 0 || errno == ESRCH) return;
  if (!failures.empty()) failures += "; ";
  failures += "cannot signal process " + std::to_string(pid) + ": " + std::strerror(errno);
}

}  // namespace

std::optional<ProcessInfo> parse_proc_stat(const std::string& line) {
  // "pid (comm) state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime
  // stime cutime cstime priority nice threads itrealvalue starttime ..."; comm may hold
  // blanks and parentheses, so the fields are counted from the last ')'.
  const auto open = line.find('(');
  const auto close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  // The pid is the text before the first blank, e.g. "1234" in "1234 (my prog) S 1 1234 ...".
  auto pid = parse_pid(line.substr(0, line.find(' ')));
  if (!pid) return std::nullopt;
  std::istringstream rest(line.substr(close + 1));
  ProcessInfo info;
  info.pid = *pid;
  long long ppid = 0, pgid = 0;
  if (!(rest >> info.state >> ppid >> pgid)) return std::nullopt;
  std::string skipped;
  // After state, ppid and pgrp (fields 3 to 5), this skips fields 6 to 21, leaving starttime,
  // field 22.
  for (int field = 6; field < 22; ++field) {
    if (!(rest >> skipped)) return std::nullopt;
  }
  if (!(rest >> info.start_time)) return std::nullopt;
  info.ppid = static_cast<pid_t>(ppid);
  info.pgid = static_cast<pid_t>(pgid);
  return info;
}

std::optional<ProcessInfo> read_process(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  return parse_proc_stat(line);
}

Result<std::vector<ProcessInfo>> read_process_table() {
  std::error_code ec;
  std::filesystem::directory_iterator it("/proc", ec);
  if (ec) return make_error("cannot list /proc: " + ec.message());
  std::vector<ProcessInfo> table;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return make_error("cannot list /proc: " + ec.message());
    auto pid = parse_pid(it->path().filename().string());
    // Entries of /proc that are not pids are skipped.
    if (!pid) continue;
    // A process may end between the listing and the read; it is simply not there.
    if (auto info = read_process(*pid)) table.push_back(*info);
  }
  return table;
}

std::vector<ProcessInfo> tree_members(const std::vector<ProcessInfo>& table, std::optional<pid_t> root, pid_t pgid) {
  std::multimap<pid_t, const ProcessInfo*> children;
  std::vector<const ProcessInfo*> pending;
  for (const auto& p : table) {
    children.emplace(p.ppid, &p);
    // Seeds are every member of the group, plus the root when it is given.
    if (p.pgid == pgid || (root && p.pid == *root)) pending.push_back(&p);
  }
  const pid_t self = getpid();
  std::set<pid_t> seen;
  std::vector<ProcessInfo> members;
  while (!pending.empty()) {
    const ProcessInfo* p = pending.back();
    pending.pop_back();
    // A process reached both as a group member and as a descendant is taken once.
    if (!seen.insert(p->pid).second) continue;
    // Pid 1, this program and zombies are left out, but their children are still walked.
    if (p->pid > 1 && p->pid != self && !p->gone()) members.push_back(*p);
    auto [first, last] = children.equal_range(p->pid);
    for (auto c = first; c != last; ++c) pending.push_back(c->second);
  }
  return members;
}

Result<void> kill_process_tree(pid_t pgid, bool root_alive) {
  if (pgid <= 1 || pgid == getpid()) return make_error("refusing to stop process " + std::to_string(pgid));
  // The root is used only while alive, because a reaped child's pid may already belong to another
  // process.
  const std::optional<pid_t> root = root_alive ? std::optional<pid_t>(pgid) : std::nullopt;
  std::string failures;
  std::set<Identity> frozen;

  for (int round = 0; round < kMaxFreezeRounds; ++round) {
    auto table = read_process_table();
    if (!table) return table.error();
    bool fresh = false;
    for (const auto& p : tree_members(table.value(), root, pgid)) {
      // A pid with a new start time counts as a new member: pid 4000 frozen with start 100 and
      // later seen with start 250 is stopped again.
      if (!frozen.insert({p.pid, p.start_time}).second) continue;
      fresh = true;
      send(p.pid, SIGSTOP, failures);
    }
    if (!fresh) break;
  }

  // ESRCH (the group is empty) and EPERM are not reported here; each frozen member is still
  // signalled on its own, and failures there are reported.
  if (kill(-pgid, SIGKILL) != 0 && errno != ESRCH && errno != EPERM) {
    failures += (failures.empty() ? "" : "; ") + std::string("cannot signal the process group: ") + std::strerror(errno);
  }
  for (const auto& [pid, start] : frozen) send(pid, SIGKILL, failures);

  // SIGKILL is final but not instant: wait until each member has died (a zombie counts).
  const auto deadline = std::chrono::steady_clock::now() + kDeathWait;
  for (;;) {
    std::size_t alive = 0;
    for (const auto& [pid, start] : frozen) {
      auto p = read_process(pid);
      // A pid reused by a process with another start time does not count as alive.
      if (p && p->start_time == start && !p->gone()) ++alive;
    }
    if (alive == 0) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      if (!failures.empty()) failures += "; ";
      failures += std::to_string(alive) + " process(es) still running after SIGKILL";
      break;
    }
    std::this_thread::sleep_for(kDeathPoll);
  }
  // All failures arrive as one message, joined with "; ".
  if (!failures.empty()) return make_error(failures);
  return {};
}

}  // namespace shell::os
