// The running program's file, and starting it again: Windows has no exec, so the new copy is
// started and this one ends normally; the new copy waits for the single-instance mutex.

#include <windows.h>

#include "shell/process.hpp"
#include "windows/start_process.hpp"
#include "windows/text.hpp"

namespace shell {

Result<std::filesystem::path> running_executable() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return make_error(os::error_text("unable to find the running program"));
    if (n < path.size()) {
      path.resize(n);
      return std::filesystem::path(path);
    }
    path.resize(path.size() * 2);
  }
}

// Unlike exec on Linux this returns on success too: the caller's process ends on its own.
Result<void> exec_program(const std::filesystem::path& executable, const std::vector<std::string>& args) {
  std::wstring line = os::quote_argument(executable.wstring());
  if (args.size() > 1) line += L" " + os::join_arguments(std::span(args).subspan(1));
  auto started = os::start_process(executable, std::move(line), 0, "unable to start " + os::narrow(executable.wstring()));
  if (!started) return started.error();
  return {};
}

RestartFn exec_restart(Result<std::filesystem::path> executable, std::string log_prefix) {
  return [executable, log_prefix](const std::vector<std::string>& args) {
    auto started = executable ? exec_program(executable.value(), args) : Result<void>(executable.error());
    if (started) return;
    const std::string line = log_prefix + "unable to restart: " + started.error().message + "\r\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  };
}

}  // namespace shell
