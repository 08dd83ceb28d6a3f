// Start at login on Linux: the XDG autostart entry in a fresh configuration folder, read back
// the way launchers read it, made again when removed or spoilt, and refused where the folder
// cannot be written.

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "linux/autostart.hpp"
#include "shell/process.hpp"
#include "support/in_child.hpp"
#include "support/files.hpp"

namespace fs = std::filesystem;
using shell::os::XdgAutostart;
using test_files::read_file;
using test_files::write_file;

namespace {

// Runs fn as an unprivileged user when we are root (root writes through any folder mode),
// in a child process; returns what fn returned.
bool as_unprivileged(const std::function<bool()>& fn) {
  // When not root, fn runs right here in this process.
  if (geteuid() != 0) return fn();
  using testing_support::RunAs;
  // Under root, fn runs in a child as nobody, and its result comes back as the exit status: true
  // becomes 0, false becomes 1. Only 0 reads as true.
  return testing_support::run_in_child([&] { return fn() ? 0 : 1; }, RunAs::nobody).exit_status == 0;
}

class AutostartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in XXXXXX in place, so pattern becomes the new folder's name.
    char pattern[] = "/tmp/ostrel-autostart-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    // Mode 0755, so the unprivileged user used by as_unprivileged can reach paths under root_.
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    // Saved so TearDown can put back the caller's value. An unset variable stays nullopt and is
    // unset again.
    const char* old = std::getenv("XDG_CONFIG_HOME");
    if (old != nullptr) saved_ = old;
    // Points at a folder that does not exist yet, so the first test can check who creates it.
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  }
  void TearDown() override {
    if (saved_) {
      setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
    std::error_code ignored;
    // Gives back the write permission taken by the unwritable-folder test, so remove_all can empty
    // the folder. Errors are ignored because the folder may not exist.
    fs::permissions(root_ / "config" / "autostart", fs::perms::owner_all, ignored);
    fs::remove_all(root_, ignored);
  }

  // This test program unless another executable is given.
  XdgAutostart facility(fs::path executable = {}) {
    // With no path given, running_executable's Result is passed through as it is, error included.
    XdgAutostart a({"--autostart"},
                   executable.empty() ? shell::running_executable() : shell::Result<fs::path>(executable));
    // entry() expects the file to be named after the first identity string.
    a.set_identity("io.ostrel.bridge", "Ostrel");
    return a;
  }
  fs::path entry() const { return root_ / "config" / "autostart" / "io.ostrel.bridge.desktop"; }

  fs::path root_;
  std::optional<std::string> saved_;
};

}  // namespace

TEST_F(AutostartTest, AFreshConfigurationGetsAnEntryRunningThisExecutableWithTheOneFlag) {
  auto a = facility();
  auto before = a.is_enabled();
  ASSERT_TRUE(before.ok()) << before.error().message;
  EXPECT_FALSE(before.value());
  // Asking is_enabled on a fresh configuration must not create the configuration folder.
  EXPECT_FALSE(fs::exists(root_ / "config"));

  auto done = a.enable();
  ASSERT_TRUE(done.ok()) << done.error().message;
  ASSERT_TRUE(fs::is_regular_file(entry()));
  auto after = a.is_enabled();
  ASSERT_TRUE(after.ok());
  EXPECT_TRUE(after.value());

  // Read back as a launcher does.
  GKeyFile* file = g_key_file_new();
  ASSERT_TRUE(g_key_file_load_from_file(file, entry().c_str(), G_KEY_FILE_NONE, nullptr));
  gchar* type = g_key_file_get_string(file, "Desktop Entry", "Type", nullptr);
  gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
  EXPECT_STREQ(type, "Application");
  // exec_argv splits the Exec value back into arguments. The expected result is this program's
  // resolved path followed by the single flag.
  const auto argv = shell::os::exec_argv(exec);
  g_free(type);
  g_free(exec);
  g_key_file_free(file);
  EXPECT_EQ(argv, (std::vector<std::string>{fs::read_symlink("/proc/self/exe").string(), "--autostart"}));
}

TEST_F(AutostartTest, ARemovedOrSpoiltEntryCountsAsOffAndIsWrittenAgain) {
  auto a = facility();
  ASSERT_TRUE(a.enable().ok());
  // The entry as written from scratch. Every case below must be restored to exactly this text.
  const std::string good = read_file(entry());
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  struct Case {
    const char* what;
    std::function<void()> spoil;
  };
  // Replaces the first occurrence of from in the good text and writes the result over the entry.
  // If from is missing the test fails, so a case cannot quietly stop spoiling anything.
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    write_file(entry(), text);
  };
  // Every case must make is_enabled report false, not an error. This covers a missing, empty or
  // unparsable file, a different program or arguments, a hidden or switched-off entry, and a field
  // code.
  const std::vector<Case> cases = {
      {"removed", [&] { fs::remove(entry()); }},
      {"empty", [&] { write_file(entry(), ""); }},
      {"not a key file", [&] { write_file(entry(), "\x01\x02 garbage [[["); }},
      {"another program", [&] { replace("Exec=\"" + self + "\"", "Exec=/bin/true"); }},
      {"no flag", [&] { replace(" --autostart", ""); }},
      {"another flag", [&] { replace("--autostart", "--Autostart"); }},
      {"an extra argument", [&] { replace("--autostart", "--autostart --verbose"); }},
      {"a relative program", [&] { replace("Exec=\"" + self + "\"", "Exec=ostrel-desktop"); }},
      {"hidden", [&] { write_file(entry(), good + "Hidden=true\n"); }},
      {"switched off", [&] { replace("X-GNOME-Autostart-enabled=true", "X-GNOME-Autostart-enabled=false"); }},
      {"a field code", [&] { replace("--autostart", "--autostart %u"); }},
  };
  for (const auto& c : cases) {
    // Enabling each round first gives every spoil a good entry to work on, even after the
    // "removed" case.
    ASSERT_TRUE(a.enable().ok());
    c.spoil();
    auto off = a.is_enabled();
    ASSERT_TRUE(off.ok()) << c.what << ": " << off.error().message;
    EXPECT_FALSE(off.value()) << c.what;
    ASSERT_TRUE(a.enable().ok()) << c.what;
    auto on = a.is_enabled();
    ASSERT_TRUE(on.ok()) << c.what;
    EXPECT_TRUE(on.value()) << c.what;
    // Enabling again must rewrite the whole file, byte for byte.
    EXPECT_EQ(read_file(entry()), good) << c.what;
  }
}

TEST_F(AutostartTest, AnotherPathToTheSameExecutableCounts) {
  auto a = facility();
  const fs::path link = root_ / "link-to-self";
  // The entry is written with the link's path, yet is_enabled for the real path must report true.
  // Paths are therefore compared by the file they lead to, not by their spelling.
  fs::create_symlink(fs::read_symlink("/proc/self/exe"), link);
  ASSERT_TRUE(facility(link).enable().ok());
  auto enabled = a.is_enabled();
  ASSERT_TRUE(enabled.ok());
  EXPECT_TRUE(enabled.value());
}

TEST_F(AutostartTest, AFolderThatCannotBeWrittenIsAnErrorAndLeavesNothingBehind) {
  const fs::path dir = root_ / "config" / "autostart";
  fs::create_directories(dir);
  // config keeps read and search for others, so nobody can reach autostart. autostart loses every
  // write bit, so only root could create files in it.
  fs::permissions(root_ / "config", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                           fs::perms::others_exec);
  // Under nobody, with /usr/bin/true as the program, enable must fail and its message must contain
  // the entry's path.
  EXPECT_TRUE(as_unprivileged([this] {
    auto a = facility("/usr/bin/true");
    auto done = a.enable();
    return !done.ok() && done.error().message.find(entry().string()) != std::string::npos;
  }));
  // Checked back in this process: no temporary or partial file may remain.
  EXPECT_TRUE(fs::is_empty(dir));

  // A file where the folder should be.
  fs::permissions(dir, fs::perms::owner_all);
  // Write permission is restored first, so remove_all can delete the folder.
  fs::remove_all(dir);
  // A regular file sits where the folder belongs, so creating the folder fails, and the error must
  // name that path.
  write_file(dir, "not a folder");
  auto done = facility().enable();
  ASSERT_FALSE(done.ok());
  EXPECT_NE(done.error().message.find(dir.string()), std::string::npos) << done.error().message;
}

TEST(AutostartExec, HostileInstallPathsArriveWholeThroughTheKeyFile) {
  const std::vector<std::string> paths = {
      "/opt/Ostrel Desktop/ostrel-desktop",
      "/opt/it's \"quoted\"/ostrel-desktop",
      "/opt/$HOME/`id`/$(id)/ostrel-desktop",
      "/opt/back\\slash\\n/ostrel-desktop",
      "/opt/100%/%f %u %%/ostrel-desktop",
      "/opt/a;b&c|d>e<f*g?h#i~j(k)l/ostrel-desktop",
      "/opt/tab\there/new\nline/ostrel-desktop",
      "  /opt/leading spaces",
      "/opt/C\xC3\xA1maras/ostrel-desktop",
  };
  for (const auto& path : paths) {
    GKeyFile* file = g_key_file_new();
    // g_key_file_set_string adds the key file's own escaping for backslashes, newlines, tabs and
    // leading spaces on top of exec_value's quoting. Each path therefore passes through two layers
    // of escaping.
    g_key_file_set_string(file, "Desktop Entry", "Exec",
                          shell::os::exec_value(path, {"--autostart"}).c_str());
    gsize length = 0;
    gchar* data = g_key_file_to_data(file, &length, nullptr);
    g_key_file_free(file);
    GKeyFile* back = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_data(back, data, length, G_KEY_FILE_NONE, nullptr)) << path;
    gchar* exec = g_key_file_get_string(back, "Desktop Entry", "Exec", nullptr);
    // get_string undoes the key-file layer, and exec_argv must undo exec_value's layer to give the
    // path whole. For example, "%f %u %%" in a folder name must come back literally, not as field
    // codes.
    EXPECT_EQ(shell::os::exec_argv(exec), (std::vector<std::string>{path, "--autostart"})) << path << "\n" << data;
    g_free(exec);
    g_free(data);
    g_key_file_free(back);
  }
}

// The entry launched by GLib's own desktop-entry launcher runs our program, at a hostile path,
// with exactly the one argument.
TEST_F(AutostartTest, ALauncherStartsTheEntrysProgramWithExactlyTheFlag) {
  // No "%" here: GLib looks for the program before expanding "%%" (the key-file test covers it).
  const fs::path folder = root_ / "Ostrel $HOME 'x' \"y\" `id` \\n";
  // The folder name holds spaces, both kinds of quote, a backquote, a dollar sign and a backslash.
  fs::create_directories(folder);
  const fs::path program = folder / "ostrel desktop";
  const fs::path out = root_ / "argv.txt";
  // The script writes $0, the argument count and each argument on lines of their own to a
  // temporary file, then renames it. out therefore appears only when complete.
  write_file(program, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$#\" \"$@\" > \"" + out.string() + ".tmp\"\nmv \"" +
                          out.string() + ".tmp\" \"" + out.string() + "\"\n");
  // Mode 0700, so the owner can execute it.
  fs::permissions(program, fs::perms::owner_all);
  ASSERT_TRUE(facility(program).enable().ok());

  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry().c_str());
  ASSERT_NE(info, nullptr);
  GError* error = nullptr;
  ASSERT_TRUE(g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error)) << error->message;
  g_object_unref(info);
  // Up to 10000 waits of 1 ms, about 10 s, because the launched program runs on its own.
  for (int i = 0; i < 10000 && !fs::exists(out); ++i) g_usleep(1000);  // hang guard only
  // Expected lines: the program's path as $0, a count of 1, then "--autostart".
  EXPECT_EQ(read_file(out), program.string() + "\n1\n--autostart\n");
}
