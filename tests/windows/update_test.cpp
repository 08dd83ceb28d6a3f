// Updates under Wine, as the updater does them: the current version installed by its installer,
// a check against the loopback HTTPS server, the download and signature check of the next
// version's installer, its silent run, and the folder then holding the next version. An
// installer signed with another key is refused and changes nothing.

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "programs.hpp"
#include "support/eventually.hpp"
#include "support/files.hpp"
#include "updater/updates.hpp"
#include "windows/install.hpp"

namespace {

namespace fs = std::filesystem;
using windows_test::read_version;
using windows_test::run;
using windows_test::snapshot;
using windows_test::running_from;
using test_files::read_file;
using windows_test::stop_programs_in;

const fs::path kHttps = OSTREL_WIN_HTTPS_DIR;

class WindowsUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string id = std::to_string(GetCurrentProcessId());
    folder_ = fs::temp_directory_path() / ("Ostrel actualización " + id);
    // The download folder in a profile named as a shop's may be: no code page holds all of it.
    downloads_ = fs::temp_directory_path() / (u8"José Núñez 山 " + std::u8string(id.begin(), id.end())) / "updates";
    fs::remove_all(folder_);
    fs::remove_all(downloads_);
    ASSERT_EQ(run(OSTREL_SETUP_EXE, L"/S /D=" + folder_.wstring()), 0u);
    auto installed = read_version(folder_ / "ostrel-desktop.exe");
    ASSERT_TRUE(installed.has_value());
    ASSERT_EQ(installed->fixed, std::string(OSTREL_VERSION) + ".0");
  }

  void TearDown() override {
    // What the installer started from the folder, and an installer still running, end here.
    stop_programs_in(downloads_);
    stop_programs_in(folder_);
    if (fs::exists(folder_ / "uninstall.exe")) {
      EXPECT_EQ(run(folder_ / "uninstall.exe", L"/S"), 0u);
      EXPECT_TRUE(windows_test::gone_within(folder_, 30));
    }
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
    fs::remove_all(downloads_.parent_path(), ignored);
  }

  shell::Updater make_updater(const std::string& manifest) {
    shell::UpdaterContext c;
    c.settings.endpoint = "https://localhost:" + std::to_string(OSTREL_WIN_HTTPS_PORT) + "/update/" + manifest;
    c.settings.public_key = read_file(kHttps / "update.pub.b64");
    c.settings.ca_file = kHttps / "ca.pem";
    c.product = "ostrel-desktop";
    c.current_version = OSTREL_VERSION;
    c.download_folder = downloads_;
    c.installer = shell::os::nsis_installer(folder_);
    return shell::Updater(std::move(c));
  }

  fs::path folder_;
  fs::path downloads_;
};

TEST_F(WindowsUpdate, TheSignedInstallerOfTheNextVersionReplacesTheInstalledProgram) {
  auto updater = make_updater("latest.json");
  auto found = updater.check();
  ASSERT_TRUE(found.ok()) << found.error().message;
  ASSERT_TRUE(found.value().has_value());
  EXPECT_EQ(found.value()->offer.version, OSTREL_NEXT_VERSION);
  const auto rid = found.value()->rid;

  auto downloaded = updater.download(rid, std::chrono::seconds(60), nullptr);
  ASSERT_TRUE(downloaded.ok()) << downloaded.error().message;
  auto installed = updater.install(rid);
  ASSERT_TRUE(installed.ok()) << installed.error().message;

  // The hand-over returns once the installer has started; it runs on from the download folder.
  const std::string next = std::string(OSTREL_NEXT_VERSION) + ".0";
  testing_support::eventually(
      [&] {
        auto now = read_version(folder_ / "ostrel-desktop.exe");
        return now && now->fixed == next && running_from(downloads_).empty();
      },
      std::chrono::seconds(90), std::chrono::milliseconds(200));
  // As it ends, the installer starts the new program from the folder (stopped in TearDown).
  testing_support::eventually([&] { return !running_from(folder_).empty(); }, std::chrono::seconds(10),
                              std::chrono::milliseconds(100));
  auto version = read_version(folder_ / "ostrel-desktop.exe");
  ASSERT_TRUE(version.has_value());
  EXPECT_EQ(version->fixed, next);
  EXPECT_EQ(version->product, "Ostrel");
  EXPECT_TRUE(fs::exists(folder_ / "bridge" / "ostrel-bridge.exe"));

  ASSERT_TRUE(updater.close(rid).ok());
  EXPECT_TRUE(fs::is_empty(downloads_));
}

TEST_F(WindowsUpdate, AnInstallerSignedWithAnotherKeyIsRefusedAndNothingChanges) {
  const auto before = snapshot(folder_);
  auto updater = make_updater("other.json");
  auto found = updater.check();
  EXPECT_FALSE(found.ok());
  // The check refuses it before anything is downloaded or started.
  EXPECT_TRUE(!fs::exists(downloads_) || fs::is_empty(downloads_));
  EXPECT_TRUE(running_from(folder_).empty());
  EXPECT_EQ(snapshot(folder_), before);
}

}  // namespace
