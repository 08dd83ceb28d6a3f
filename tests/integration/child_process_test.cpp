// The Linux child-process facility with real programs: line events, the end report, the
// handle, the tree kill, and what 50 starts leave behind.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>

#include "shell/child_process.hpp"
#include "support/processes.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::collect;
using testing_support::fixture;
using testing_support::is_running;
using testing_support::read_lines;

extern "C" char** environ;

// Each call makes a facility of its own. A failed start is recorded as a test failure with the
// facility's message.
shell::SpawnedChild start(const std::string& name, std::vector<std::pair<std::string, std::string>> env = {}) {
  auto children = shell::make_child_processes();
  // No arguments, the given extra variables, and nullopt for the last field.
  auto spawned = children->spawn({fixture(name), {}, std::move(env), std::nullopt});
  if (!spawned) ADD_FAILURE() << spawned.error().message;
  return std::move(spawned).value();
}

// "pid <n> <role>" lines of sidecar_tree.
std::vector<pid_t> pids_of(const std::vector<std::string>& lines) {
  std::vector<pid_t> pids;
  // substr(4) skips "pid ", and stol stops at the space before the role, so "pid 123 raiz" gives
  // 123. Every line read here must start with "pid ".
  for (const auto& line : lines) pids.push_back(static_cast<pid_t>(std::stol(line.substr(4))));
  return pids;
}

TEST(ChildProcess, EveryLineArrivesAndTheEndComesLastWithTheExitCode) {
  auto [events, child] = start("sidecar_lines", {{"OSTREL_MANAGED_BY_SHELL", "1"}});
  auto c = collect(events);
  // The third line keeps its invalid UTF-8 bytes as they were written, and "crlf" arrives without
  // its carriage return.
  EXPECT_EQ(c.out, (std::vector<std::string>{"primera línea", "managed=1", "mal \xff\xc3( fin", "crlf", "sin salto"}));
  // Standard error arrives as a separate list, and an empty line counts as a line.
  EXPECT_EQ(c.err, (std::vector<std::string>{"aviso en stderr", ""}));
  EXPECT_TRUE(c.errors.empty());
  ASSERT_TRUE(c.end.has_value());
  EXPECT_EQ(c.end->code, 3);
  EXPECT_FALSE(c.end->signal.has_value());
  // The end event follows every line event, and then the stream closes.
  EXPECT_TRUE(c.end_was_last);
  EXPECT_TRUE(c.closed);
}

// Megabytes without a newline: cut into lines of at most 64 KiB as they come, never inside a
// UTF-8 character, nothing lost, and the stream goes on with the next real line.
TEST(ChildProcess, OutputWithoutNewlinesIsCutIntoBoundedLines) {
  auto [events, child] = start("sidecar_no_newline");
  // 60 s, because megabytes must pass through the pipe.
  auto c = collect(events, 60s);
  ASSERT_TRUE(c.end.has_value());
  EXPECT_EQ(c.end->code, 0);
  ASSERT_GE(c.out.size(), 2u);
  EXPECT_EQ(c.out.back(), "fin");
  std::string joined;
  // Every line except the last, "fin", is a piece of the long output.
  for (std::size_t i = 0; i + 1 < c.out.size(); ++i) {
    const auto& line = c.out[i];
    EXPECT_LE(line.size(), 64u * 1024) << "line " << i;
    // Only the final piece may be short. Each earlier piece gives up at most 3 bytes, and only
    // when stepping back so that it ends before a multi-byte character.
    if (i + 2 < c.out.size()) {
      EXPECT_GE(line.size(), 64u * 1024 - 3) << "line " << i << " is cut short";
    }
    // Every piece starts on a character: never on a continuation byte.
    if (!line.empty()) {
      // Continuation bytes have the form 10xxxxxx, so masking with 0xC0 yields 0x80 only for them.
      EXPECT_NE(static_cast<unsigned char>(line.front()) & 0xC0, 0x80) << "line " << i;
    }
    joined += line;
  }
  std::string expected;
  // 13107 × 64 = 838848 repetitions of 5 bytes, which is 4194240 bytes. 13107 × 5 is 65535, one
  // byte under 64 KiB.
  for (int i = 0; i < 13107 * 64; ++i) expected += "abc\xC3\xB1";
  EXPECT_EQ(joined.size(), expected.size());
  // Compared with == so that a failure does not print megabytes.
  EXPECT_TRUE(joined == expected);
}

TEST(ChildProcess, AnAddedVariableReplacesAnInheritedOneOfTheSameName) {
  // The inherited value is 0; the added value 1 must win.
  ASSERT_EQ(setenv("OSTREL_MANAGED_BY_SHELL", "0", 1), 0);
  auto [events, child] = start("sidecar_lines", {{"OSTREL_MANAGED_BY_SHELL", "1"}});
  // Removed right after the start so later tests do not see it; the child already holds its own
  // copy.
  unsetenv("OSTREL_MANAGED_BY_SHELL");
  auto c = collect(events);
  ASSERT_GE(c.out.size(), 2u);
  EXPECT_EQ(c.out[1], "managed=1");
}

TEST(ChildProcess, TheChildGetsAProcessGroupOfItsOwn) {
  auto [events, child] = start("sidecar_idle");
  ASSERT_EQ(read_lines(events, 1), std::vector<std::string>{"listo"});
  auto info = shell::os::read_process(static_cast<pid_t>(child->pid()));
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->pgid, info->pid);
  EXPECT_NE(info->pgid, getpgrp());
  ASSERT_TRUE(shell::force_terminate(std::move(child)));
  auto c = collect(events);
  ASSERT_TRUE(c.end.has_value());
  // Killed by a signal, so there is no exit code, only SIGKILL.
  EXPECT_FALSE(c.end->code.has_value());
  EXPECT_EQ(c.end->signal, SIGKILL);
}

TEST(ChildProcess, ReleasingTheHandleClosesStandardInputAndLeavesTheChildRunning) {
  auto children = shell::make_child_processes();
  auto spawned = children->spawn({fixture("sidecar_idle"), {}, {}, std::nullopt});
  ASSERT_TRUE(spawned);
  auto events = spawned.value().events;
  const auto pid = spawned.value().child->pid();
  ASSERT_EQ(read_lines(events, 1), std::vector<std::string>{"listo"});
  // Dropping the handle closes the child's standard input. The child reports this and keeps
  // running.
  spawned.value().child.reset();
  EXPECT_EQ(read_lines(events, 1), std::vector<std::string>{"stdin cerrado"});
  EXPECT_TRUE(is_running(static_cast<pid_t>(pid)));
  // kill_tree works by pid even after the handle is gone.
  ASSERT_TRUE(children->kill_tree(pid));
  EXPECT_TRUE(collect(events).end.has_value());
}

TEST(ChildProcess, WritingToAChildThatIsGoneFailsWithoutEndingThisProgram) {
  auto [events, child] = start("sidecar_lines");
  ASSERT_TRUE(collect(events).end.has_value());
  // The child has already ended and been collected, so the write fails and this test process must
  // carry on.
  auto written = child->write_stdin("hola\n");
  EXPECT_FALSE(written);
  // A second handle-level kill of a reaped child has nothing to do.
  EXPECT_TRUE(shell::force_terminate(std::move(child)));
}

TEST(ChildProcess, KillTreeStopsTheGroupAndAHelperThatMovedToANewSession) {
  auto children = shell::make_child_processes();
  auto spawned = children->spawn({fixture("sidecar_tree"), {}, {}, std::nullopt});
  ASSERT_TRUE(spawned);
  auto& [events, child] = spawned.value();
  // sidecar_tree reports four pids: the child and its helpers, one of which moved to a new
  // session.
  auto pids = pids_of(read_lines(events, 4));
  ASSERT_EQ(pids.size(), 4u);
  for (pid_t pid : pids) ASSERT_TRUE(is_running(pid)) << pid;

  ASSERT_TRUE(children->kill_tree(child->pid()));
  for (pid_t pid : pids) EXPECT_FALSE(is_running(pid)) << pid;
  EXPECT_TRUE(shell::force_terminate(std::move(child)));
  auto c = collect(events);
  ASSERT_TRUE(c.end.has_value());
  EXPECT_EQ(c.end->signal, SIGKILL);
}

TEST(ChildProcess, TheEndIsReportedWhileAHelperStillHoldsTheOutputPipes) {
  auto [events, child] = start("sidecar_tree");
  auto pids = pids_of(read_lines(events, 4));
  ASSERT_EQ(pids.size(), 4u);
  // Only the child is killed. Its helpers keep the pipes open, yet the end must still be reported
  // within 10 s.
  ASSERT_EQ(kill(static_cast<pid_t>(child->pid()), SIGKILL), 0);
  auto c = collect(events, 10s);
  // The helpers are cleaned up whatever the outcome.
  for (pid_t pid : pids) kill(pid, SIGKILL);
  ASSERT_TRUE(c.end.has_value());
  EXPECT_EQ(c.end->signal, SIGKILL);
  EXPECT_TRUE(c.closed);
}

TEST(ChildProcess, KillTreeLeavesAloneWhatItDidNotStart) {
  auto children = shell::make_child_processes();
  // A process in this test's own group, started behind the facility's back.
  pid_t stranger = 0;
  // Started without the facility, so it stays in this test's own process group.
  const char* argv[] = {"/bin/sleep", "30", nullptr};
  ASSERT_EQ(posix_spawn(&stranger, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ), 0);

  // 0, 1, this process and 0xFFFFFFFF must all be refused. As a pid_t, 0xFFFFFFFF becomes -1,
  // which kill treats as every process, just as 0 means the caller's group.
  for (std::uint32_t pid : {0u, 1u, static_cast<std::uint32_t>(getpid()), 0xFFFFFFFFu}) {
    EXPECT_FALSE(children->kill_tree(pid)) << pid;
  }
  // A pid the facility did not start reports success but does nothing; the stranger keeps running.
  EXPECT_TRUE(children->kill_tree(static_cast<std::uint32_t>(stranger)));
  EXPECT_TRUE(is_running(stranger));

  kill(stranger, SIGKILL);
  waitpid(stranger, nullptr, 0);
}

TEST(ChildProcess, AStartThatCannotHappenIsAnErrorWithItsReason) {
  const auto dir = std::filesystem::temp_directory_path() / ("ostrel-spawn-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto not_executable = dir / "not-executable";
  std::ofstream(not_executable) << "#!/bin/sh\necho hola\n";
  // 0644 leaves no execute bit.
  chmod(not_executable.c_str(), 0644);

  struct Case {
    std::filesystem::path program;
    std::string reason;
  };
  for (const auto& [program, reason] : std::vector<Case>{{dir / "missing", "No such file or directory"},
                                                        {not_executable, "Permission denied"},
                                                        {dir, "Permission denied"}}) {
    auto spawned = shell::make_child_processes()->spawn({program, {}, {}, std::nullopt});
    ASSERT_FALSE(spawned) << program;
    EXPECT_NE(spawned.error().message.find(program.string()), std::string::npos) << spawned.error().message;
    EXPECT_NE(spawned.error().message.find(reason), std::string::npos) << spawned.error().message;
  }
  std::filesystem::remove_all(dir);
}

TEST(ChildProcess, FiftyStartsLeaveNoZombieAndNoOpenDescriptor) {
  auto children = shell::make_child_processes();
  // Counted before the loop; after 50 rounds every descriptor must have been given back.
  const auto fds_before = testing_support::open_fd_count();
  for (int i = 0; i < 50; ++i) {
    // Even rounds let the child end by itself. Odd rounds kill a waiting child through both
    // kill_tree and its handle.
    if (i % 2 == 0) {
      auto spawned = children->spawn({fixture("sidecar_lines"), {}, {}, std::nullopt});
      ASSERT_TRUE(spawned);
      ASSERT_TRUE(collect(spawned.value().events).closed);
    } else {
      auto spawned = children->spawn({fixture("sidecar_idle"), {}, {}, std::nullopt});
      ASSERT_TRUE(spawned);
      auto& [events, child] = spawned.value();
      ASSERT_EQ(read_lines(events, 1).size(), 1u);
      ASSERT_TRUE(children->kill_tree(child->pid()));
      ASSERT_TRUE(shell::force_terminate(std::move(child)));
      ASSERT_TRUE(collect(events).closed);
    }
    // Each round also makes a failed start, which must leak nothing either.
    EXPECT_FALSE(children->spawn({"/nonexistent/ostrel-bridge", {}, {}, std::nullopt}));
  }
  EXPECT_EQ(testing_support::open_fd_count(), fds_before);
  // Every child, including the killed ones, must have been reaped.
  EXPECT_TRUE(testing_support::zombie_children().empty());
}

}  // namespace
