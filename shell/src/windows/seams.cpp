// What the portable core asks of Windows by name: the pieces this build is made of, and the few
// facts and calls that differ by OS. The Linux build has the same file.

#include <windows.h>
#include <shellapi.h>

#include "shell/autostart.hpp"
#include "shell/platform.hpp"
#include "shell/updater.hpp"
#include "windows/autostart.hpp"
#include "windows/child_process.hpp"
#include "windows/text.hpp"
#include "windows/win_platform.hpp"

namespace shell {

std::unique_ptr<Platform> make_platform(const AppConfig& config, Result<std::filesystem::path> executable) {
  return std::make_unique<os::WinPlatform>(config, executable);
}

std::shared_ptr<Autostart> make_autostart(std::vector<std::string> launch_args,
                                          Result<std::filesystem::path> executable) {
  return std::make_shared<os::RunKeyAutostart>(std::move(launch_args),
                                                executable ? executable.value() : std::filesystem::path());
}

std::shared_ptr<ChildProcesses> make_child_processes() { return os::make_child_processes(os::system_taskkill()); }

std::string platform_update_target() { return "windows-x86_64"; }
std::string platform_install_kind() { return "nsis"; }

std::vector<std::string> program_arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) args.push_back(os::narrow(wide[i]));
  LocalFree(wide);
  return args;
}

void show_fatal_error(std::string_view title, std::string_view reason) {
  MessageBoxW(nullptr, os::widen(reason).c_str(), os::widen(title).c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

std::string executable_name(std::string_view name) { return std::string(name) + ".exe"; }

}  // namespace shell
