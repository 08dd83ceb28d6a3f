#include "ledger.hpp"

#include <map>
#include <mutex>

#include "text.hpp"

namespace standin {

namespace {

struct Ledger {
  std::mutex mutex;
  std::map<const void*, const char*> alive;
  bool ended = false;
  HANDLE file = nullptr;
  bool opened = false;
};

Ledger& ledger() {
  static Ledger* l = new Ledger;  // never destroyed: the end report runs while the process ends
  return *l;
}

// Under the ledger's lock.
HANDLE report_file(Ledger& l) {
  // The environment variable is read at most once. If it is unset or the open fails, every later
  // record is silently dropped.
  if (l.opened) return l.file;
  l.opened = true;
  wchar_t path[MAX_PATH * 2];
  const DWORD n = GetEnvironmentVariableW(L"WEBVIEW2_STANDIN_REPORT", path, MAX_PATH * 2);
  // Zero means the variable is unset. A result at least as large as the buffer is the length the
  // value would need, so an over-long path is treated as absent.
  if (n == 0 || n >= MAX_PATH * 2) return nullptr;
  // FILE_APPEND_DATA makes each WriteFile land at the end, and the share flags let several
  // processes append to the same file. The pid field tells their lines apart.
  HANDLE h = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  l.file = h == INVALID_HANDLE_VALUE ? nullptr : h;
  return l.file;
}

void write_locked(Ledger& l, const Json& record) {
  HANDLE file = report_file(l);
  if (file == nullptr) return;
  Json line = record;
  line["pid"] = GetCurrentProcessId();
  // error_handler_t::replace keeps invalid UTF-8 in a record from throwing inside the lock.
  const std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace

void report(const Json& record) {
  auto& l = ledger();
  std::lock_guard lock(l.mutex);
  write_locked(l, record);
}

HRESULT violation(const std::string& what, HRESULT result) {
  report({{"kind", "violation"}, {"what", what}});
  text::log("webview2 stand-in: " + what);
  return result;
}

void object_born(const void* object, const char* name) {
  auto& l = ledger();
  std::lock_guard lock(l.mutex);
  // A new object at a freed address simply overwrites the old name.
  l.alive[object] = name;
}

void object_freed(const void* object) {
  auto& l = ledger();
  std::lock_guard lock(l.mutex);
  l.alive.erase(object);
}

void report_end() {
  auto& l = ledger();
  std::lock_guard lock(l.mutex);
  if (l.ended) return;
  l.ended = true;
  Json held = Json::array();
  // One entry per live object in address order, so the same name may appear many times.
  for (const auto& [object, name] : l.alive) held.push_back(name);
  write_locked(l, {{"kind", "end"}, {"held", held}});
}

}  // namespace standin
