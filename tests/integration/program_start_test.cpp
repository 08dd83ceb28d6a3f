// The built program itself, started the way a person or a login would start it.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/files.hpp"

namespace {

using test_files::read_file;

// Without any display the program ends at once with the build error line and status 101,
// before any facility starts: no hand-over, no bridge, no warning from the toolkit.
TEST(ProgramStart, WithoutADisplayItEndsWithTheBuildErrorAndStatus101) {
  const auto dir = std::filesystem::temp_directory_path() / ("ostrel-nodisplay-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "runtime");
  std::filesystem::permissions(dir / "runtime", std::filesystem::perms::owner_all);
  const auto err = dir / "stderr.txt";
  const std::string command = "env -i PATH=/usr/bin:/bin HOME=" + dir.string() + " XDG_RUNTIME_DIR=" +
                              (dir / "runtime").string() +
                              " ASAN_OPTIONS=detect_leaks=0 '" OSTREL_BUNDLE_DIR "/ostrel-desktop' 2>'" +
                              err.string() + "' >/dev/null";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 101);
  EXPECT_EQ(read_file(err),
            "error while building Ostrel desktop app: cannot open the display (neither DISPLAY nor "
            "WAYLAND_DISPLAY is set)\n");
  std::filesystem::remove_all(dir);
}

// The self-check an update runs before it swaps a new version in: the version on standard
// output and status 0, with no display, no session bus and nothing started.
TEST(ProgramStart, TheSelfCheckSaysTheVersionAndEndsWithoutADisplay) {
  const auto dir = std::filesystem::temp_directory_path() / ("ostrel-selfcheck-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto out = dir / "stdout.txt";
  const auto err = dir / "stderr.txt";
  const std::string command = "env -i PATH=/usr/bin:/bin HOME=" + dir.string() +
                              " ASAN_OPTIONS=detect_leaks=0 '" OSTREL_BUNDLE_DIR "/ostrel-desktop' --self-check >'" +
                              out.string() + "' 2>'" + err.string() + "'";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file(out), "Ostrel 1.5.13\n");
  EXPECT_EQ(read_file(err), "");
  std::filesystem::remove_all(dir);
}

}  // namespace
