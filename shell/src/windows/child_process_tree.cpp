/*
 * Stops a child's process tree in two steps the caller runs in turn: run_taskkill starts the
 * system taskkill with /F /T for the child's id and waits up to ten seconds, then end_job
 * terminates the child's job object and polls the job's counts until no active process is left.
 */
#include "windows/child_process_tree.hpp"

#include <string>

#include "windows/child_process.hpp"
#include "windows/start_process.hpp"
#include "windows/text.hpp"

namespace shell::os {
namespace {

constexpr DWORD kTaskkillPatience = 10000;  // ms
constexpr DWORD kJobEndPatience = 5000;     // ms

// Waits until no process of the job runs any more.
bool job_empty(HANDLE job, DWORD patience_ms) {
  // With a patience of 0 the deadline is already reached, so the loop queries once and reports
  // only whether the job was empty then.
  const ULONGLONG deadline = GetTickCount64() + patience_ms;
  for (;;) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
    if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info, sizeof(info), nullptr)) {
      return false;
    }
    if (info.ActiveProcesses == 0) return true;
    if (GetTickCount64() >= deadline) return false;
    Sleep(10);
  }
}

}  // namespace

Result<void> run_taskkill(const std::filesystem::path& taskkill, std::uint32_t pid) {
  std::wstring line = quote_argument(taskkill.wstring()) + L" /F /T /PID " + std::to_wstring(pid);
  auto process = start_process(taskkill, std::move(line), CREATE_NO_WINDOW, "cannot start " + narrow(taskkill.wstring()));
  if (!process) return process.error();
  // The wait's outcome is not looked at: after ten seconds this returns success even while
  // taskkill still runs.
  WaitForSingleObject(process.value().get(), kTaskkillPatience);
  return {};
}

Result<void> end_job(HANDLE job, std::uint32_t pid) {
  if (!TerminateJobObject(job, 1) && !job_empty(job, 0)) {
    return make_error(error_text("cannot stop the processes of " + std::to_string(pid)));
  }
  if (!job_empty(job, kJobEndPatience)) {
    return make_error("processes started by " + std::to_string(pid) + " are still running");
  }
  return {};
}

std::filesystem::path system_taskkill() {
  wchar_t root[MAX_PATH] = {};
  const UINT n = GetSystemWindowsDirectoryW(root, MAX_PATH);
  const std::filesystem::path windows = n > 0 && n < MAX_PATH ? std::filesystem::path(root) : L"C:\\Windows";
  return windows / L"System32" / L"taskkill.exe";
}

}  // namespace shell::os
