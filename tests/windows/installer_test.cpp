// The installer built by makensis, run silently under Wine into a folder of its own: the files,
// the version record read back from the installed program, the Run value and the Start menu
// shortcut; then the uninstaller removes all of them. What it ships is the SDK's loader, never the
// tests' WebView2 stand-in.

#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <filesystem>

#include "programs.hpp"
#include "support/files.hpp"

namespace {

namespace fs = std::filesystem;
using windows_test::gone_within;
using windows_test::read_version;
using windows_test::run;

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

TEST(WindowsInstaller, InstallsSilentlyForTheUserAndTheUninstallerRemovesEverything) {
  const fs::path dir = fs::temp_directory_path() / ("Ostrel prueba " + std::to_string(GetCurrentProcessId()));
  fs::remove_all(dir);
  EXPECT_EQ(run(OSTREL_SETUP_EXE, L"/S /D=" + dir.wstring()), 0u);
  const fs::path exe = dir / "ostrel-desktop.exe";
  ASSERT_TRUE(fs::exists(exe));
  EXPECT_TRUE(fs::exists(dir / "bridge" / "ostrel-bridge.exe"));
#ifdef OSTREL_WEBVIEW2_BUILT
  // Installed although Wine has no WebView2 runtime: the silent install tells nobody. It is the
  // SDK's loader, never the tests' stand-in of the same name.
  ASSERT_TRUE(fs::exists(dir / "WebView2Loader.dll"));
  const std::string sdk_loader = test_files::read_file(fs::path(OSTREL_BUILD_DIR) / "deps" / "webview2" / "WebView2Loader.dll");
  EXPECT_EQ(test_files::read_file(dir / "WebView2Loader.dll"), sdk_loader);
  EXPECT_EQ(test_files::read_file(fs::path(OSTREL_BUNDLE_DIR) / "WebView2Loader.dll"), sdk_loader);
  EXPECT_NE(test_files::read_file(fs::path(OSTREL_BUILD_DIR) / "standin" / "WebView2Loader.dll"), sdk_loader);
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
