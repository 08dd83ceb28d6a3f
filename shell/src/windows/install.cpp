// Installing an update on Windows: the downloaded installer is started silently for the folder
// the program runs from, with the arguments the program is to come back with. It waits for this
// program and its bridge to end (a running exe cannot be replaced), checks and swaps in the new
// files and starts a program, the new one or, when anything failed, the old one again; the
// page's restart then only ends this one, stopping the bridge through the exit request.

#include <windows.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell/process.hpp"
#include "shell/updater.hpp"
#include "windows/handle.hpp"
#include "windows/start_process.hpp"
#include "windows/install.hpp"
#include "windows/text.hpp"

namespace shell::os {

namespace {

// The installer last started by one Installer, asked whether it still runs.
struct StartedInstaller {
  std::mutex mutex;
  Handle process;

  bool running() {
    std::lock_guard lock(mutex);
    if (!process) return false;
    if (WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT) return true;
    process.reset();
    return false;
  }
};

constexpr wchar_t kHexDigits[] = L"0123456789abcdef";

}  // namespace

std::wstring relaunch_option(const std::vector<std::string>& relaunch_args) {
  if (relaunch_args.size() < 2) return {};
  const std::wstring tail = join_arguments(std::span(relaunch_args).subspan(1));
  // Four hex digits per UTF-16 unit: NSIS splits its options at " /" and knows no quoting.
  std::wstring hex;
  for (wchar_t unit : tail) {
    for (int shift = 12; shift >= 0; shift -= 4) hex += kHexDigits[(unit >> shift) & 0xF];
  }
  return L" /ARGS=" + hex;
}

std::filesystem::path replaced_folder(const std::filesystem::path& folder) {
  auto path = folder;
  path += L".previous";
  return path;
}

Installer nsis_installer(std::filesystem::path folder) {
  auto started = std::make_shared<StartedInstaller>();
  return [folder = std::move(folder), started](const std::filesystem::path& installer,
                                               const std::vector<std::string>& relaunch_args) -> Result<InstallerRestarts> {
    // One hand-over at a time; the installer refuses a second one as well.
    if (started->running()) return make_error("an update is being installed already");
    // NSIS reads /D= only as the last argument and unquoted, spaces included.
    std::wstring line = quote_argument(installer.wstring()) + L" /S /UPDATE" + relaunch_option(relaunch_args) +
                        L" /D=" + folder.wstring();
    auto process = start_process(installer, std::move(line), 0, "unable to start the installer");
    if (!process) return process.error();
    {
      std::lock_guard lock(started->mutex);
      started->process = std::move(process.value());
    }
    // While it runs it starts the new program itself, and a restart must not start the old one:
    // the installer would wait for it for ever.
    return InstallerRestarts([started] { return started->running(); });
  };
}

}  // namespace shell::os

namespace shell {

Installer bundle_installer(Result<std::filesystem::path> executable) {
  if (!executable) {
    return [error = executable.error()](const std::filesystem::path&, const std::vector<std::string>&) -> Result<InstallerRestarts> {
      return error;
    };
  }
  return os::nsis_installer(executable.value().parent_path());
}

// The installer keeps the folder it replaced beside the new one until the new program has started.
void forget_replaced_bundle(const Result<std::filesystem::path>& bundle) {
  if (!bundle) return;
  std::error_code ignored;
  std::filesystem::remove_all(os::replaced_folder(bundle.value()), ignored);
}

}  // namespace shell
