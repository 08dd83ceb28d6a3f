// The verified installer between its check and its start: the updater checks it again just
// before, and holds it so that no other program can write, rename or remove it until the
// installer has started from it. A file changed after its check is not started.

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>

#include "support/child_events.hpp"
#include "support/files.hpp"
#include "updater/texts.hpp"
#include "updater/updates.hpp"
#include "windows/handle.hpp"
#include "windows/text.hpp"

namespace {

namespace fs = std::filesystem;
using test_files::read_file;
using testing_support::collect;
using testing_support::fixture;

const fs::path kHttps = OSTREL_WIN_HTTPS_DIR;

// What another program is told when it opens the file for writing and for removal.
std::string others_access(const fs::path& file) {
  auto children = shell::make_child_processes();
  auto spawned = children->spawn({fixture("open_for_writing.exe"), {shell::os::narrow(file.wstring())}, {}, std::nullopt});
  if (!spawned) return spawned.error().message;
  const auto c = collect(spawned.value().events);
  return c.out.size() == 1 ? c.out[0] : "no answer";
}

class WindowsUpdateHold : public ::testing::Test {
 protected:
  void SetUp() override {
    downloads_ = fs::temp_directory_path() / ("ostrel-held-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(downloads_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(downloads_, ignored);
  }

  // The next version, checked and downloaded; its installer goes to `installer`.
  shell::ResourceId downloaded(shell::Updater& updater) {
    auto found = updater.check();
    EXPECT_TRUE(found.ok() && found.value().has_value()) << (found.ok() ? "no update" : found.error().message);
    if (!found.ok() || !found.value()) return 0;
    auto done = updater.download(found.value()->rid, std::chrono::seconds(60), nullptr);
    EXPECT_TRUE(done.ok()) << done.error().message;
    return found.value()->rid;
  }

  shell::Updater make_updater(shell::Installer installer) {
    shell::UpdaterContext c;
    c.settings.endpoint = "https://localhost:" + std::to_string(OSTREL_WIN_HTTPS_PORT) + "/update/latest.json";
    c.settings.public_key = read_file(kHttps / "update.pub.b64");
    c.settings.ca_file = kHttps / "ca.pem";
    c.product = "ostrel-desktop";
    c.current_version = OSTREL_VERSION;
    c.download_folder = downloads_;
    c.installer = std::move(installer);
    return shell::Updater(std::move(c));
  }

  fs::path downloads_;
};

constexpr const char* kRefused = "write 32 delete 32";  // ERROR_SHARING_VIOLATION
constexpr const char* kAllowed = "write 0 delete 0";

TEST_F(WindowsUpdateHold, NoOtherProgramCanChangeTheInstallerUntilItHasStarted) {
  fs::path started;
  std::string while_starting;
  auto updater = make_updater([&](const fs::path& installer, const std::vector<std::string>&) -> shell::Result<shell::InstallerRestarts> {
    started = installer;
    while_starting = others_access(installer);
    return shell::InstallerRestarts{};
  });
  const auto rid = downloaded(updater);
  ASSERT_NE(rid, 0u);
  auto installed = updater.install(rid);
  ASSERT_TRUE(installed.ok()) << installed.error().message;
  ASSERT_FALSE(started.empty());
  EXPECT_EQ(while_starting, kRefused);
  // Once started, the file is let go.
  EXPECT_EQ(others_access(started), kAllowed);
  ASSERT_TRUE(updater.close(rid).ok());
}

TEST_F(WindowsUpdateHold, AnInstallerChangedAfterItsCheckIsNotStarted) {
  bool started = false;
  auto updater = make_updater([&](const fs::path&, const std::vector<std::string>&) -> shell::Result<shell::InstallerRestarts> {
    started = true;
    return shell::InstallerRestarts{};
  });
  const auto rid = downloaded(updater);
  ASSERT_NE(rid, 0u);
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(downloads_)) files.push_back(entry.path());
  ASSERT_EQ(files.size(), 1u);
  {
    shell::os::Handle file(CreateFileW(files[0].wstring().c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file.get(), "x", 1, &written, nullptr));
  }
  auto installed = updater.install(rid);
  ASSERT_FALSE(installed.ok());
  EXPECT_EQ(installed.error().message, shell::updater_text::kChangedSinceCheck);
  EXPECT_FALSE(started);
  ASSERT_TRUE(updater.close(rid).ok());
}

}  // namespace
