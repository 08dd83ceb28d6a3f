// The installer built by makensis, run silently under Wine into a folder of its own: the files,
// the version record read back from the installed program, the Run value and the Start menu
// shortcut; then the uninstaller removes all of them.

#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <filesystem>

#include "windows/handle.hpp"
#include "windows/text.hpp"

namespace {

namespace fs = std::filesystem;

// Started with CreateProcessW: from a unix shell, Wine would re-quote /D= and NSIS ignore it.
std::optional<DWORD> run(const fs::path& program, const std::wstring& args, DWORD patience_ms = 60000) {
  std::wstring line = L"\"" + program.wstring() + L"\" " + args;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program.wstring().c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &info)) {
    return std::nullopt;
  }
  shell::win::Handle process(info.hProcess);
  shell::win::Handle thread(info.hThread);
  if (WaitForSingleObject(process.get(), patience_ms) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  return code;
}

struct VersionRecord {
  std::string fixed;  // "a.b.c.d"
  std::string product;
};

std::optional<VersionRecord> read_version(const fs::path& file) {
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
    record.product = shell::win::narrow(product);
  }
  return record;
}

std::optional<std::wstring> run_value() {
  wchar_t value[1024] = {};
  DWORD size = sizeof(value);
  if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", L"Ostrel", RRF_RT_REG_SZ,
                   nullptr, value, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::wstring(value);
}

fs::path start_menu_shortcut() {
  wchar_t* programs = nullptr;
  SHGetKnownFolderPath(FOLDERID_Programs, 0, nullptr, &programs);
  fs::path path = fs::path(programs) / L"Ostrel.lnk";
  CoTaskMemFree(programs);
  return path;
}

bool gone_within(const fs::path& path, int seconds) {
  for (int i = 0; i < seconds * 10; ++i) {
    if (!fs::exists(path)) return true;
    Sleep(100);
  }
  return false;
}

TEST(WindowsInstaller, InstallsSilentlyForTheUserAndTheUninstallerRemovesEverything) {
  const fs::path dir = fs::temp_directory_path() / ("Ostrel prueba " + std::to_string(GetCurrentProcessId()));
  fs::remove_all(dir);
  EXPECT_EQ(run(OSTREL_SETUP_EXE, L"/S /D=" + dir.wstring()), 0u);
  const fs::path exe = dir / "ostrel-desktop.exe";
  ASSERT_TRUE(fs::exists(exe));
  EXPECT_TRUE(fs::exists(dir / "bridge" / "ostrel-bridge.exe"));
#ifdef OSTREL_WEBVIEW2_BUILT
  // Installed although Wine has no WebView2 runtime: the silent install tells nobody.
  EXPECT_TRUE(fs::exists(dir / "WebView2Loader.dll"));
#endif
  auto version = read_version(exe);
  ASSERT_TRUE(version.has_value());
  EXPECT_EQ(version->fixed, std::string(OSTREL_VERSION) + ".0");
  EXPECT_EQ(version->product, "Ostrel");
  EXPECT_EQ(run_value(), L"\"" + exe.wstring() + L"\" --autostart");
  EXPECT_TRUE(fs::exists(start_menu_shortcut()));

  // The uninstaller runs on from a copy of itself after this one has ended; it removes the
  // folder last.
  EXPECT_EQ(run(dir / "uninstall.exe", L"/S"), 0u);
  EXPECT_TRUE(gone_within(dir, 30));
  EXPECT_EQ(run_value(), std::nullopt);
  EXPECT_FALSE(fs::exists(start_menu_shortcut()));
}

}  // namespace
