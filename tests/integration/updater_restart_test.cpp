// Starting the program again: the installed executable replaces the process with the same
// arguments, and nothing the old process had open leaks into the new one.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "shell/process.hpp"
#include "updater_support.hpp"

namespace {

using updater_test::output_of_child;

// The fixture prints one "arg" line for each argument it receives.
const std::string kDump = std::string(OSTREL_FIXTURES_DIR) + "/updater_argv_dump";

// running_executable has to agree with the /proc/self/exe link.
TEST(UpdaterRestart, TheRunningExecutableIsThisProgram) {
  auto exe = shell::running_executable();
  ASSERT_TRUE(exe.ok()) << exe.error().message;
  EXPECT_EQ(exe.value(), std::filesystem::read_symlink("/proc/self/exe"));
}

TEST(UpdaterRestart, ExecGivesTheSameArgumentsAndNoOpenFiles) {
  // If exec_program returns, the lambda returns too, and output_of_child exits with 9, so the text
  // ends with "exit 9" instead of "exit 0".
  auto text = output_of_child([] {
    int leaked[2];
    if (::pipe(leaked) != 0) ::_exit(8);  // without close-on-exec, as a careless library leaves them
    (void)shell::exec_program(kDump, {"ostrel-desktop", "--autostart", "with space", ""});
  });
  // The empty last argument survives the exec and appears as "arg " with a trailing space.
  EXPECT_EQ(text, "arg ostrel-desktop\narg --autostart\narg with space\narg \nexit 0");
}

// A failed exec returns an error carrying the system's reason, and the child prints it and then
// exits 0 itself.
TEST(UpdaterRestart, AProgramThatCannotStartIsReportedAndTheProcessGoesOn) {
  auto text = output_of_child([] {
    auto r = shell::exec_program("/nonexistent/ostrel-desktop", {"ostrel-desktop"});
    std::printf("%s\n", r.ok() ? "ok" : r.error().message.c_str());
    std::fflush(stdout);
    ::_exit(0);
  });
  EXPECT_EQ(text, "unable to start /nonexistent/ostrel-desktop: No such file or directory\nexit 0");
}

TEST(UpdaterRestart, TheRestartStartsTheExecutableNotedAtStart) {
  // The restart is built before the fork from the executable noted here; in the child it runs this
  // test binary again, only listing matching tests.
  auto restart = shell::exec_restart(shell::running_executable(), "[test] ");
  auto text = output_of_child([&] {
    restart({"integration_tests", "--gtest_list_tests", "--gtest_filter=UpdaterRestart.TheRunningExecutable*"});
  });
  EXPECT_NE(text.find("UpdaterRestart.\n  TheRunningExecutableIsThisProgram\n"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("exit 0")) << text;
}

}  // namespace
