// A child never outlives the program that started it, however that program ends, yet lives as
// long as the program does, whichever thread started it; and a copy of a child that an earlier
// program left running from the same path is stopped, nothing else.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "linux/process_table.hpp"
#include "shell/child_process.hpp"
#include "support/processes.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::collect;
using testing_support::eventually;
using testing_support::fixture;
using testing_support::is_running;
using testing_support::read_lines;

extern "C" char** environ;

// A folder of its own under the temporary folder, removed with everything in it.
struct Scratch {
  Scratch() {
    path = fs::temp_directory_path() / ("ostrel-lifetime-" + std::to_string(getpid()));
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~Scratch() { fs::remove_all(path); }
  fs::path path;
};

// Lines a process writes to the pipe `fd`, until `count` came or 20 s passed.
std::vector<std::string> lines_from(int fd, std::size_t count) {
  std::vector<std::string> lines;
  std::string pending;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (lines.size() < count && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[512];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      lines.push_back(pending.substr(0, end));
      pending.erase(0, end + 1);
    }
  }
  return lines;
}

// "pid <n> <role>" lines of sidecar_tree, by role.
std::map<std::string, pid_t> tree_pids(const std::vector<std::string>& lines) {
  std::map<std::string, pid_t> pids;
  for (const auto& line : lines) {
    if (!line.starts_with("pid ")) continue;
    const auto space = line.find(' ', 4);
    pids[line.substr(space + 1)] = static_cast<pid_t>(std::stol(line.substr(4, space - 4)));
  }
  return pids;
}

// The live processes that run `exe`.
std::set<pid_t> running(const fs::path& exe) {
  std::set<pid_t> found;
  auto table = shell::os::read_process_table();
  if (!table) return found;
  for (const auto& p : table.value()) {
    std::error_code ec;
    if (!p.gone() && fs::read_symlink("/proc/" + std::to_string(p.pid) + "/exe", ec) == exe) found.insert(p.pid);
  }
  return found;
}

// Started through a process that ends at once: its parent is gone, as a crashed program's
// child's would be.
void start_orphan(const fs::path& program) {
  const pid_t middle = ::fork();
  if (middle == 0) {
    pid_t pid = 0;
    std::string path = program.string();
    char* argv[] = {path.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    ::_exit(posix_spawn(&pid, path.c_str(), &actions, &attr, argv, environ) == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(middle, &status, 0), middle);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The kernel sends a child its parent-death signal when the thread that forked it ends: a
// child must not go with the short-lived thread that asked for it (the supervisor's restart).
TEST(ChildLifetime, AChildStartedForAThreadThatEndedLivesOn) {
  auto children = shell::make_child_processes();
  std::optional<shell::SpawnedChild> spawned;
  pid_t thread_id = 0;
  std::thread([&] {
    thread_id = ::gettid();
    auto started = children->spawn({fixture("sidecar_idle"), {}, {}, std::nullopt});
    if (started) spawned = std::move(started).value();
  }).join();
  ASSERT_TRUE(spawned.has_value());
  // Gone from the task list, the thread's end has been dealt with in full, signals included.
  ASSERT_TRUE(eventually([&] { return !fs::exists("/proc/self/task/" + std::to_string(thread_id)); }));

  ASSERT_EQ(read_lines(spawned->events, 1), std::vector<std::string>{"listo"});
  const auto pid = spawned->child->pid();
  spawned->child.reset();  // closes its standard input, which it answers
  EXPECT_EQ(read_lines(spawned->events, 1), std::vector<std::string>{"stdin cerrado"});
  ASSERT_TRUE(children->kill_tree(pid));
  auto c = collect(spawned->events);
  ASSERT_TRUE(c.end.has_value());
  EXPECT_EQ(c.end->signal, SIGKILL);
}

// A program killed outright stops nothing itself: its child ends by its parent-death signal,
// and what the child started in its group by the guard that outlives the program.
TEST(ChildLifetime, TheChildAndItsGroupEndWhenTheProgramIsKilled) {
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::string holder = fixture("child_holder");
  std::string tree = fixture("sidecar_tree");
  char* argv[] = {holder.data(), tree.data(), nullptr};
  pid_t program = 0;
  ASSERT_EQ(posix_spawn(&program, holder.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);

  const auto lines = lines_from(out[0], 5);
  ::close(out[0]);
  auto pids = tree_pids(lines);
  ASSERT_EQ(pids.size(), 4u) << ::testing::PrintToString(lines);
  for (const auto& [role, pid] : pids) ASSERT_TRUE(is_running(pid)) << role;

  ASSERT_EQ(::kill(program, SIGKILL), 0);
  ASSERT_EQ(::waitpid(program, nullptr, 0), program);
  EXPECT_TRUE(eventually([&] { return !is_running(pids["raiz"]); }, 20s)) << "the child";
  EXPECT_TRUE(eventually([&] { return !is_running(pids["grupo"]); }, 20s)) << "the helper in its group";

  // Helpers that left for a session of their own are out of any group's reach; only a stop
  // by the program, which walks the tree while it stands, reaches them.
  for (const char* role : {"sesion", "sesion-hijo"}) ::kill(pids[role], SIGKILL);
}

TEST(ChildLifetime, OnlyACopyLeftRunningFromTheSamePathIsStoppedWithAllItStarted) {
  Scratch scratch;
  const fs::path bridge = scratch.path / "bundle" / "bridge" / "ostrel-bridge";
  const fs::path elsewhere = scratch.path / "other" / "ostrel-bridge";
  fs::create_directories(bridge.parent_path());
  fs::create_directories(elsewhere.parent_path());
  fs::copy_file(fixture("sidecar_tree"), bridge);
  fs::copy_file(fixture("sidecar_tree"), elsewhere);

  auto children = shell::make_child_processes();
  // This program's own child from the same path, and the tree it starts.
  auto own = children->spawn({bridge, {}, {}, std::nullopt});
  ASSERT_TRUE(own);
  auto own_pids = tree_pids(read_lines(own.value().events, 4));
  ASSERT_EQ(own_pids.size(), 4u);
  // Left running: one from the same path, one of the same name elsewhere.
  start_orphan(bridge);
  start_orphan(elsewhere);
  ASSERT_TRUE(eventually([&] { return running(bridge).size() == 8 && running(elsewhere).size() == 4; }));
  std::set<pid_t> left = running(bridge);
  for (const auto& [role, pid] : own_pids) left.erase(pid);
  ASSERT_EQ(left.size(), 4u);

  auto stopped = children->stop_leftovers(bridge);
  ASSERT_TRUE(stopped) << stopped.error().message;
  std::set<pid_t> reported(stopped.value().begin(), stopped.value().end());
  EXPECT_EQ(reported, left);
  for (pid_t pid : left) EXPECT_FALSE(is_running(pid)) << pid;
  for (const auto& [role, pid] : own_pids) EXPECT_TRUE(is_running(pid)) << role;
  EXPECT_EQ(running(elsewhere).size(), 4u);

  // Asked again, nothing is left to stop.
  stopped = children->stop_leftovers(bridge);
  ASSERT_TRUE(stopped);
  EXPECT_TRUE(stopped.value().empty());

  ASSERT_TRUE(children->kill_tree(own.value().child->pid()));
  (void)shell::force_terminate(std::move(own.value().child));
  EXPECT_TRUE(collect(own.value().events).end.has_value());
  for (pid_t pid : running(elsewhere)) {
    if (auto p = shell::os::read_process(pid); p && p->pgid == pid) ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
  }
}

}  // namespace
