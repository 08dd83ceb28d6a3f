#pragma once
// Runs a piece of test code in a forked child: to watch it end the process (an _exit, a
// restart), to capture what it prints, or to act as an ordinary user when the tests run as root
// (root gets past every permission check).

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

namespace testing_support {

enum class RunAs { self, nobody };

struct ChildRun {
  std::optional<int> exit_status;  // nothing when a signal ended the child (or none started)
  std::string output;              // its standard output
};

// `body` gives the child's exit status, unless it ends the child itself first.
inline ChildRun run_in_child(const std::function<int()>& body, RunAs as = RunAs::self) {
  int out[2];
  if (::pipe(out) != 0) return {};
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(out[0]);
    ::close(out[1]);
    return {};
  }
  if (child == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    constexpr gid_t kNogroup = 65534;
    constexpr uid_t kNobody = 65534;
    if (as == RunAs::nobody && (::setgroups(0, nullptr) != 0 || ::setresgid(kNogroup, kNogroup, kNogroup) != 0 ||
                                ::setresuid(kNobody, kNobody, kNobody) != 0)) {
      ::_exit(2);
    }
    ::_exit(body());
  }
  ::close(out[1]);
  ChildRun run;
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) run.output.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  if (::waitpid(child, &status, 0) == child && WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  return run;
}

}  // namespace testing_support
