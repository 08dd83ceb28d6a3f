/*
 * Starts a program from its whole command line and hands back only its process handle; the
 * thread's handle is closed at once.
 */
#include "windows/start_process.hpp"

#include "windows/text.hpp"

namespace shell::os {

Result<Handle> start_process(const std::filesystem::path& program, std::wstring command_line, DWORD flags,
                             std::string_view failure) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  // The command line is taken by value because CreateProcessW may write into its buffer.
  if (!CreateProcessW(program.wstring().c_str(), command_line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr,
                      &startup, &info)) {
    return make_error(error_text(failure));
  }
  CloseHandle(info.hThread);
  return Handle(info.hProcess);
}

}  // namespace shell::os
