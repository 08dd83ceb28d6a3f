// Installing an update on Windows: the downloaded installer is started silently for the folder
// the program runs from. It waits for this program and its bridge to end (a running exe cannot be
// replaced), replaces the files and starts the new program; the page's restart then only ends
// this one, stopping the bridge through the exit request.

#include <windows.h>

#include <atomic>

#include "shell/process.hpp"
#include "shell/updater.hpp"
#include "windows/handover.hpp"
#include "windows/install.hpp"
#include "windows/text.hpp"

namespace shell::win {

namespace {
std::atomic<bool>& installer_flag() {
  static std::atomic<bool> started{false};
  return started;
}
}  // namespace

void note_installer_started() { installer_flag() = true; }
bool installer_started() { return installer_flag(); }

Installer nsis_installer(std::filesystem::path folder) {
  return [folder = std::move(folder)](const std::filesystem::path& installer) -> Result<void> {
    // NSIS reads /D= only as the last argument and unquoted, spaces included.
    std::wstring line = quote_argument(installer.wstring()) + L" /S /UPDATE /D=" + folder.wstring();
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(installer.wstring().c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
      return make_error(error_text("unable to start the installer"));
    }
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    note_installer_started();
    return {};
  };
}

}  // namespace shell::win

namespace shell {

std::string platform_update_target() { return "windows-x86_64"; }
std::string platform_install_kind() { return "nsis"; }

Installer bundle_installer(Result<std::filesystem::path> executable) {
  if (!executable) return [error = executable.error()](const std::filesystem::path&) -> Result<void> { return error; };
  return win::nsis_installer(executable.value().parent_path());
}

// The installer replaces the files in place and keeps no earlier copy: nothing to forget.
void forget_replaced_bundle(const Result<std::filesystem::path>&) {}

}  // namespace shell
