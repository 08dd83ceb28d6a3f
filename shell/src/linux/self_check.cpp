/*
 * Runs a staged program once with a check flag and judges it. It must exit with status 0 within
 * the time limit and print a first line, which is returned as its version. The child starts in its
 * own process group, with input from /dev/null and both output and errors on one pipe. The parent
 * alternates between reading that pipe and checking whether the child ended, until it ends or the
 * deadline passes.
 */
#include "linux/self_check.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "linux/argv.hpp"
#include "linux/install_texts.hpp"
#include "linux/spawn.hpp"

extern char** environ;

namespace shell {
namespace {

namespace text = os::install_text;
using Clock = std::chrono::steady_clock;

// Output is appended only while it is shorter than this, and the read that crosses it is still
// appended whole, so at most 4095 + 1024 = 5119 bytes are held.
constexpr std::size_t kMaxOutput = 4096;

std::string first_line(const std::string& output) {
  auto line = output.substr(0, output.find('\n'));
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

Result<std::string> run_self_check(const std::filesystem::path& program, const std::string& flag,
                                   std::chrono::milliseconds limit) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return make_error(text::self_check_failed(std::strerror(errno)));
  int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);

  std::string path = program.string();
  std::string flag_text = flag;
  std::vector<char*> argv{path.data(), flag_text.data(), nullptr};
  // Every function the program needs is looked up as it loads, not when first called: one that
  // this system's libraries lack fails the check instead of a later run.
  std::vector<std::string> env_text{"LD_BIND_NOW=1"};
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    // Any LD_BIND_NOW already set is dropped, so the one added first is the only one.
    if (!std::string_view(*e).starts_with("LD_BIND_NOW=")) env_text.emplace_back(*e);
  }
  std::vector<char*> envp = argv_of(env_text);
  // A group of its own, so that whatever it started goes with it when the time runs out.
  auto spawned = spawn_in_own_group(path.c_str(), argv.data(), envp.data(), {devnull, out[1], out[1]});
  ::close(out[1]);
  // With the parent's write end closed, the read end reaches end of file once every process
  // holding the pipe has exited or closed it.
  if (devnull >= 0) ::close(devnull);
  if (!spawned) {
    ::close(out[0]);
    return make_error(text::self_check_failed("it cannot be started: " + spawned.error().message));
  }
  const pid_t pid = spawned.value();

  const auto deadline = Clock::now() + limit;
  std::string output;
  bool open = true;
  bool ended = false;
  int status = 0;
  while (!ended && remaining_ms(deadline) > 0) {
    if (open) {
      pollfd fd{out[0], POLLIN, 0};
      // Waits at most 50 ms for output, so waitpid below runs at least that often.
      const int ready = ::poll(&fd, 1, std::min(remaining_ms(deadline), 50));
      if (ready > 0) {
        char buf[1024];
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n > 0 && output.size() < kMaxOutput) output.append(buf, static_cast<std::size_t>(n));
        // End of file or a real read error stops the reading; after that the loop only sleeps and
        // checks for the exit.
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) open = false;
      }
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // WNOHANG returns at once, so a child that ended is noticed even while the pipe stays open, as
    // when something it started still holds it.
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) ended = true;
  }
  ::close(out[0]);
  // On timeout the whole group is killed, then the child itself, and the child is reaped before
  // the error is returned.
  if (!ended) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    // Waits again only on EINTR, so the killed child is reaped and not left as a zombie.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return make_error(text::self_check_failed(text::self_check_timed_out(limit.count())));
  }
  const std::string said = first_line(output);
  // A signal is reported before the status, since a child ended by a signal has no exit status.
  if (WIFSIGNALED(status)) return make_error(text::self_check_failed(text::self_check_signal(WTERMSIG(status), said)));
  if (WEXITSTATUS(status) != 0) {
    return make_error(text::self_check_failed(text::self_check_status(WEXITSTATUS(status), said)));
  }
  if (said.empty()) return make_error(text::self_check_failed(text::kSelfCheckSilent));
  return said;
}

}  // namespace shell
