#pragma once
// Installed programs as the Windows tests see them: starting one and waiting for its status,
// the version record of an exe, the files of a folder, and the processes running from a folder
// (found by their image path, stopped by their ids).

#include <windows.h>
#include <tlhelp32.h>

#include <cwctype>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "windows/handle.hpp"
#include "windows/text.hpp"

namespace windows_test {

namespace fs = std::filesystem;

// Started with CreateProcessW: from a unix shell, Wine would re-quote /D= and NSIS ignore it.
inline std::optional<DWORD> run(const fs::path& program, const std::wstring& args, DWORD patience_ms = 60000) {
  std::wstring line = L"\"" + program.wstring() + L"\" " + args;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program.wstring().c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &info)) {
    return std::nullopt;
  }
  shell::os::Handle process(info.hProcess);
  shell::os::Handle thread(info.hThread);
  if (WaitForSingleObject(process.get(), patience_ms) != WAIT_OBJECT_0) {
    TerminateProcess(process.get(), 1);
    return std::nullopt;
  }
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  return code;
}

struct VersionRecord {
  std::string fixed;  // "a.b.c.d"
  std::string product;
};

inline std::optional<VersionRecord> read_version(const fs::path& file) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(file.wstring().c_str(), &ignored);
  if (size == 0) return std::nullopt;
  std::vector<BYTE> data(size);
  if (!GetFileVersionInfoW(file.wstring().c_str(), 0, size, data.data())) return std::nullopt;
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length)) return std::nullopt;
  VersionRecord record;
  record.fixed = std::to_string(HIWORD(info->dwFileVersionMS)) + "." + std::to_string(LOWORD(info->dwFileVersionMS)) +
                 "." + std::to_string(HIWORD(info->dwFileVersionLS)) + "." + std::to_string(LOWORD(info->dwFileVersionLS));
  wchar_t* product = nullptr;
  if (VerQueryValueW(data.data(), L"\\StringFileInfo\\040904B0\\ProductName", reinterpret_cast<void**>(&product), &length)) {
    record.product = shell::os::narrow(product);
  }
  return record;
}

// Every file of the folder with its size and, for programs, its version record.
inline std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::string what = std::to_string(entry.file_size());
    if (auto version = read_version(entry.path())) what += " " + version->fixed;
    files[fs::relative(entry.path(), folder).string()] = what;
  }
  return files;
}

inline bool gone_within(const fs::path& path, int seconds) {
  for (int i = 0; i < seconds * 10; ++i) {
    if (!fs::exists(path)) return true;
    Sleep(100);
  }
  return false;
}

struct RunningProgram {
  DWORD pid = 0;
  fs::path image;
  shell::os::Handle process;  // held, so that the id names this process until it is released
};

inline std::wstring lower(std::wstring text) {
  for (auto& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

// The processes whose program file lies in `folder` or below it, other than this one.
inline std::vector<RunningProgram> running_from(const fs::path& folder) {
  std::vector<RunningProgram> found;
  wchar_t full[MAX_PATH] = {};
  if (!GetLongPathNameW(folder.wstring().c_str(), full, MAX_PATH)) return found;
  std::wstring prefix = lower(full);
  if (!prefix.ends_with(L"\\")) prefix += L"\\";
  shell::os::Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return found;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ProcessID == GetCurrentProcessId()) continue;
    shell::os::Handle process(
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID));
    if (!process) continue;
    wchar_t image[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    if (!QueryFullProcessImageNameW(process.get(), 0, image, &size)) continue;
    wchar_t long_image[MAX_PATH] = {};
    const std::wstring path = GetLongPathNameW(image, long_image, MAX_PATH) ? long_image : image;
    if (!lower(path).starts_with(prefix)) continue;
    if (WaitForSingleObject(process.get(), 0) != WAIT_TIMEOUT) continue;  // ended already
    found.push_back({entry.th32ProcessID, fs::path(path), std::move(process)});
  }
  return found;
}

// Ends every process running from `folder`, each by its id, and waits until they are gone. A
// process only just started may not show its image yet: the folder counts as empty once two
// looks a moment apart find nothing.
inline void stop_programs_in(const fs::path& folder) {
  int empty_looks = 0;
  for (int round = 0; round < 40 && empty_looks < 2; ++round) {
    auto running = running_from(folder);
    if (running.empty()) {
      ++empty_looks;
      Sleep(300);
      continue;
    }
    empty_looks = 0;
    for (auto& p : running) {
      TerminateProcess(p.process.get(), 1);
      WaitForSingleObject(p.process.get(), 5000);
    }
  }
}

}  // namespace windows_test
