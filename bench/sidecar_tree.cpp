// A stand-in bridge that starts BENCH_TREE_SIZE descendants (default 50): children with up to
// four grandchildren each, a third of the children and one grandchild in four leaving the
// process group and session with setsid, as a badly behaved service would. Once every one of
// them runs it prints "pid <n>" for each and then "ready", and waits to be killed.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kDefaultSize = 50;
constexpr int kGrandchildrenPerChild = 4;

[[noreturn]] void wait_forever() {
  for (;;) pause();
}

void report(int fd) {
  const pid_t me = getpid();
  if (write(fd, &me, sizeof me) != static_cast<ssize_t>(sizeof me)) std::_Exit(1);
}

pid_t start(int fd, bool leave_session, int grandchildren) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (leave_session) setsid();
  for (int i = 0; i < grandchildren; ++i) {
    if (fork() == 0) {
      if (i % 4 == 3) setsid();
      report(fd);
      wait_forever();
    }
  }
  report(fd);
  wait_forever();
}

}  // namespace

int main() {
  int size = kDefaultSize;
  if (const char* v = std::getenv("BENCH_TREE_SIZE")) size = std::max(1, std::atoi(v));
  int fds[2];
  if (pipe(fds) != 0) return 1;

  const int children = (size + kGrandchildrenPerChild) / (kGrandchildrenPerChild + 1);
  int left = size - children;
  for (int c = 0; c < children; ++c) {
    const int grandchildren = std::min(kGrandchildrenPerChild, left);
    left -= grandchildren;
    if (start(fds[1], c % 3 == 0, grandchildren) < 0) return 1;
  }
  close(fds[1]);

  std::string lines;
  for (int i = 0; i < size; ++i) {
    pid_t pid = 0;
    if (read(fds[0], &pid, sizeof pid) != static_cast<ssize_t>(sizeof pid)) return 1;
    lines += "pid " + std::to_string(pid) + "\n";
  }
  lines += "ready\n";
  std::fputs(lines.c_str(), stdout);
  std::fflush(stdout);
  wait_forever();
}
