#include "leftover_processes.hpp"

#include <map>
#include <set>
#include <string>

namespace shell {
namespace {

using Table = std::map<std::uint32_t, const ProcessEntry*>;

// Whether a copy of this program (this one, or one running a file of the same name as the
// current user) is among the ancestors of `entry`.
bool held_by_a_copy(const ProcessEntry& entry, const Table& by_pid, std::uint32_t self,
                    const std::filesystem::path& program_name) {
  std::set<std::uint32_t> seen;
  const ProcessEntry* at = &entry;
  for (;;) {
    if (!seen.insert(at->pid).second) return false;  // a loop in the links: stop there
    if (at->parent == 0 || at->parent == at->pid) return false;
    auto it = by_pid.find(at->parent);
    if (it == by_pid.end()) return false;
    const ProcessEntry* parent = it->second;
    // An id taken after the child started is not its parent, only a dead parent's id reused.
    if (parent->started != 0 && at->started != 0 && parent->started > at->started) return false;
    if (parent->pid == self) return true;
    if (parent->current_user && !parent->executable.empty() && parent->executable.filename() == program_name) {
      return true;
    }
    at = parent;
  }
}

}  // namespace

std::vector<ProcessEntry> leftover_processes(const std::vector<ProcessEntry>& table,
                                             const std::filesystem::path& executable, std::uint32_t self) {
  Table by_pid;
  for (const auto& p : table) by_pid.emplace(p.pid, &p);
  auto me = by_pid.find(self);
  if (me == by_pid.end() || me->second->executable.empty()) return {};
  const std::filesystem::path program_name = me->second->executable.filename();
  const std::filesystem::path wanted = executable.lexically_normal();

  std::vector<ProcessEntry> found;
  for (const auto& p : table) {
    if (p.pid == self || p.pid == 0 || !p.current_user || p.executable.empty()) continue;
    if (p.executable.lexically_normal() != wanted) continue;
    if (held_by_a_copy(p, by_pid, self, program_name)) continue;
    found.push_back(p);
  }
  return found;
}

Result<std::vector<std::uint32_t>> stop_leftover_processes(const ProcessTable& platform,
                                                           const std::filesystem::path& executable,
                                                           std::uint32_t self) {
  auto table = platform.list();
  if (!table) return table.error();
  std::vector<std::uint32_t> stopped;
  std::string failures;
  for (const auto& p : leftover_processes(table.value(), executable, self)) {
    auto done = platform.stop(p);
    if (done) {
      stopped.push_back(p.pid);
      continue;
    }
    if (!failures.empty()) failures += "; ";
    failures += done.error().message;
  }
  if (!failures.empty()) return make_error(failures);
  return stopped;
}

}  // namespace shell
