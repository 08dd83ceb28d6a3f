/*
 * Starts a program with posix_spawn in a new process group whose id is its own pid. The child gets
 * an empty signal mask and default handling for every signal, the descriptors in stdio copied to
 * 0, 1 and 2, and every descriptor from 3 up closed.
 */
#include "linux/spawn.hpp"

#include <signal.h>
#include <spawn.h>

#include <cstring>

namespace shell {

Result<pid_t> spawn_in_own_group(const char* path, char* const argv[], char* const envp[], std::array<int, 3> stdio) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  for (int target = 0; target < 3; ++target) {
    // A negative entry adds no action for that stream.
    if (stdio[target] >= 0) posix_spawn_file_actions_adddup2(&actions, stdio[target], target);
  }
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, path, &actions, &attr, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number instead of setting errno. The file actions and attributes
  // are destroyed before this point whether or not the spawn succeeded.
  if (rc != 0) return make_error(std::strerror(rc));
  return pid;
}

}  // namespace shell
