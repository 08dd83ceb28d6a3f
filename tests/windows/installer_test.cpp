// The installer built by makensis, run silently under Wine into a folder of its own: the files,
// the version record read back from the installed program, the Run value and the Start menu
// shortcut; then the uninstaller removes all of them and the program's data folder. What it ships
// is the SDK's loader, never the tests' WebView2 stand-in. A file that cannot be replaced leaves
// the installed version whole.

#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <filesystem>
#include <map>

#include "programs.hpp"
#include "support/files.hpp"

namespace {

namespace fs = std::filesystem;
using windows_test::gone_within;
using windows_test::read_version;
using windows_test::run;
using windows_test::snapshot;

std::optional<std::wstring> run_value() {
  wchar_t value[1024] = {};
  DWORD size = sizeof(value);
  if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", L"Ostrel", RRF_RT_REG_SZ,
                   nullptr, value, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::wstring(value);
}

fs::path known_folder(REFKNOWNFOLDERID id) {
  wchar_t* folder = nullptr;
  SHGetKnownFolderPath(id, 0, nullptr, &folder);
  fs::path path(folder);
  CoTaskMemFree(folder);
  return path;
}

fs::path start_menu_shortcut() { return known_folder(FOLDERID_Programs) / L"Ostrel.lnk"; }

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
  const std::string sdk_loader = test_files::read_file(fs::path(OSTREL_WEBVIEW2_SDK_DIR) / "WebView2Loader.dll");
  ASSERT_FALSE(sdk_loader.empty());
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
  // What the program and its web view keep goes with it.
  const fs::path data = known_folder(FOLDERID_LocalAppData) / L"io.ostrel.bridge";
  fs::create_directories(data / "EBWebView" / "Default");
  test_files::write_file(data / "EBWebView" / "Default" / "Preferences", "{}");

  // The uninstaller runs on from a copy of itself after this one has ended; it removes the
  // folder last.
  EXPECT_EQ(run(dir / "uninstall.exe", L"/S"), 0u);
  EXPECT_TRUE(gone_within(dir, 30));
  EXPECT_EQ(run_value(), std::nullopt);
  EXPECT_FALSE(fs::exists(start_menu_shortcut()));
  EXPECT_FALSE(fs::exists(data));
}

// The next version's installer over an install whose uninstaller is held open by another program:
// the installer fails, and the folder holds the installed version as it was, with no backups left.
// Once the file is free, the same installer puts the whole next version in.
TEST(WindowsInstaller, AFileThatCannotBeReplacedLeavesTheInstalledVersionWhole) {
  const fs::path dir = fs::temp_directory_path() / ("Ostrel a medias " + std::to_string(GetCurrentProcessId()));
  fs::remove_all(dir);
  ASSERT_EQ(run(OSTREL_SETUP_EXE, L"/S /D=" + dir.wstring()), 0u);
  const auto before = snapshot(dir);
  ASSERT_EQ(before.at("ostrel-desktop.exe").substr(before.at("ostrel-desktop.exe").find(' ') + 1),
            std::string(OSTREL_VERSION) + ".0");
  {
    shell::os::Handle held(CreateFileW((dir / "uninstall.exe").wstring().c_str(), GENERIC_READ, FILE_SHARE_READ,
                                        nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    auto failed = run(OSTREL_NEXT_SETUP_EXE, L"/S /D=" + dir.wstring());
    ASSERT_TRUE(failed.has_value());
    EXPECT_NE(*failed, 0u);
    EXPECT_EQ(snapshot(dir), before);
  }
  EXPECT_EQ(run(OSTREL_NEXT_SETUP_EXE, L"/S /D=" + dir.wstring()), 0u);
  const auto after = snapshot(dir);
  EXPECT_EQ(after.size(), before.size());
  auto version = read_version(dir / "ostrel-desktop.exe");
  ASSERT_TRUE(version.has_value());
  EXPECT_EQ(version->fixed, std::string(OSTREL_NEXT_VERSION) + ".0");

  EXPECT_EQ(run(dir / "uninstall.exe", L"/S"), 0u);
  EXPECT_TRUE(gone_within(dir, 30));
}

}  // namespace
