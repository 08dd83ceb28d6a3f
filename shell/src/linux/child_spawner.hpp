#pragma once
// Starting a child that cannot outlive this program: it gets SIGKILL when its parent ends, and
// a guard process stops its process group should this program end without stopping it.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "linux/child_process_reader.hpp"
#include "shell/result.hpp"

namespace shell::os {

struct ForkPlan {
  std::filesystem::path program;
  std::vector<char*> argv;  // null-terminated, pointing into storage that outlives the call
  std::vector<char*> envp;
  int stdin_fd = -1;  // each above 2, so that the moves onto 0, 1 and 2 cannot clobber one
  int stdout_fd = -1;
  int stderr_fd = -1;
  std::optional<std::filesystem::path> cwd;
};

// Forks and execs the program in a process group of its own, with every signal back to its
// default and unblocked, only the three given descriptors open, and SIGKILL as its parent-death
// signal. The kernel sends that signal when the *thread* that forked the child ends, so every
// child is forked by one thread that lives as long as the program, whatever thread asks; the
// caller waits for it. Gives the child's pid once it runs the program, or why it could not.
Result<pid_t> fork_tied_child(const ForkPlan& plan);

// Stands guard over a child's process group: when this program ends before stand_down (a crash,
// a SIGKILL, the display gone at logout), the guard SIGKILLs the group, so that what the child
// started goes with it. Processes that left the group are out of its reach.
class ChildGuard {
 public:
  ChildGuard() = default;
  ChildGuard(ChildGuard&& other) noexcept : pid_(std::exchange(other.pid_, -1)), line_(std::move(other.line_)) {}
  ChildGuard& operator=(ChildGuard&& other) noexcept {
    if (this != &other) {
      stand_down();
      pid_ = std::exchange(other.pid_, -1);
      line_ = std::move(other.line_);
    }
    return *this;
  }
  ChildGuard(const ChildGuard&) = delete;
  ChildGuard& operator=(const ChildGuard&) = delete;
  ~ChildGuard() { stand_down(); }

  // None when no guard could be started; the child's own parent-death signal still holds.
  static std::optional<ChildGuard> start(pid_t group);
  // The group is no longer this program's to guard (its leader ended and is about to be
  // reaped, after which the number may be reused): the guard ends without a signal.
  void stand_down();

 private:
  pid_t pid_ = -1;
  UniqueFd line_;
};

}  // namespace shell::os
