#include "windows/process_table.hpp"

#include <windows.h>
#include <tlhelp32.h>

#include <cwctype>
#include <map>
#include <vector>

#include "windows/handle.hpp"
#include "windows/text.hpp"

namespace shell::os {

namespace {

constexpr DWORD kStopPatienceMs = 5000;

std::uint64_t created(HANDLE process) {
  FILETIME creation{}, exit{}, kernel{}, user{};
  if (!GetProcessTimes(process, &creation, &exit, &kernel, &user)) return 0;
  return (static_cast<std::uint64_t>(creation.dwHighDateTime) << 32) | creation.dwLowDateTime;
}

bool same_user(const std::vector<BYTE>& a, const std::vector<BYTE>& b) {
  if (a.empty() || b.empty()) return false;
  return EqualSid(reinterpret_cast<const TOKEN_USER*>(a.data())->User.Sid,
                  reinterpret_cast<const TOKEN_USER*>(b.data())->User.Sid) != FALSE;
}

std::filesystem::path image_of(HANDLE process) {
  std::wstring path(32768, L'\0');
  DWORD size = static_cast<DWORD>(path.size());
  if (!QueryFullProcessImageNameW(process, 0, path.data(), &size)) return {};
  path.resize(size);
  return same_form(path);
}

// Every process of one snapshot with its parent and start; with `details`, also whether it is
// this program's user's and, only then, the file it runs (the costly part, needed for no other).
Result<std::vector<ProcessEntry>> snapshot(bool details) {
  Handle processes(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!processes) return make_error(error_text("unable to list the running processes"));
  const auto me = details ? token_user(GetCurrentProcess()) : std::vector<BYTE>{};
  std::vector<ProcessEntry> entries;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(processes.get(), &entry); more; more = Process32NextW(processes.get(), &entry)) {
    ProcessEntry e;
    e.pid = entry.th32ProcessID;
    e.parent = entry.th32ParentProcessID;
    // Another user's process, or a protected one, cannot be opened: it is listed, as nobody's.
    Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
    if (process) {
      e.started = created(process.get());
      if (details) e.current_user = same_user(token_user(process.get()), me);
      if (e.current_user) e.executable = image_of(process.get());
    }
    entries.push_back(std::move(e));
  }
  return entries;
}

Result<std::vector<ProcessEntry>> list() { return snapshot(true); }

// The process and, under it, every process whose parent it is and which started after it (ids
// are reused without reparenting), found in one snapshot.
std::vector<DWORD> tree_of(DWORD root, std::uint64_t root_started) {
  auto all = snapshot(false);
  if (!all) return {root};
  std::multimap<DWORD, const ProcessEntry*> children;
  for (const auto& e : all.value()) children.emplace(e.parent, &e);
  std::vector<DWORD> tree{root};
  std::vector<std::pair<DWORD, std::uint64_t>> todo{{root, root_started}};
  while (!todo.empty()) {
    auto [pid, started] = todo.back();
    todo.pop_back();
    auto [from, to] = children.equal_range(pid);
    for (auto it = from; it != to; ++it) {
      const ProcessEntry& child = *it->second;
      if (child.pid == pid || child.pid == GetCurrentProcessId() || child.started < started) continue;
      tree.push_back(child.pid);
      todo.emplace_back(child.pid, child.started);
    }
  }
  return tree;
}

Result<void> stop(const ProcessEntry& wanted) {
  if (wanted.pid == 0 || wanted.pid == GetCurrentProcessId()) {
    return make_error("refusing to stop process " + std::to_string(wanted.pid));
  }
  Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, wanted.pid));
  // Ended already, or the id is another process's by now.
  if (!process || created(process.get()) != wanted.started) return {};
  std::vector<Handle> ending;
  for (DWORD pid : tree_of(wanted.pid, wanted.started)) {
    Handle p(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
    if (!p) continue;
    TerminateProcess(p.get(), 1);
    ending.push_back(std::move(p));
  }
  for (auto& p : ending) {
    if (WaitForSingleObject(p.get(), kStopPatienceMs) != WAIT_OBJECT_0) {
      return make_error("process " + std::to_string(wanted.pid) + " or one it started is still running");
    }
  }
  return {};
}

}  // namespace

std::filesystem::path same_form(const std::filesystem::path& path) {
  std::wstring text = path.wstring();
  std::wstring long_name(32768, L'\0');
  const DWORD n = GetLongPathNameW(text.c_str(), long_name.data(), static_cast<DWORD>(long_name.size()));
  if (n > 0 && n < long_name.size()) text.assign(long_name.c_str(), n);
  for (auto& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return std::filesystem::path(text).lexically_normal();
}

ProcessTable process_table() { return {list, stop}; }

std::vector<BYTE> token_user(HANDLE process) {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &raw)) return {};
  Handle token(raw);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return {};
  return buffer;
}

bool runs_this_program(DWORD pid) {
  Handle other(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!other) return false;
  // Both in one form (long names, lower case), so that equal text is the same file.
  const auto mine = image_of(GetCurrentProcess());
  const auto theirs = image_of(other.get());
  return !mine.empty() && mine == theirs && same_user(token_user(other.get()), token_user(GetCurrentProcess()));
}

}  // namespace shell::os
