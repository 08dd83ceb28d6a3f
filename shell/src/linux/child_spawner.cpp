#include "linux/child_spawner.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "linux/spawn.hpp"

extern char** environ;

namespace shell::os {
namespace {

Error cannot_start(const std::filesystem::path& program, int err) {
  return make_error("cannot start " + program.string() + ": " + std::strerror(err));
}

// The thread that forks every child (see fork_tied_child). Made on first use and never ended:
// it goes with the process, and so, by their parent-death signal, do the children it forked.
class Spawner {
 public:
  static Spawner& get() {
    static Spawner* one = new Spawner();
    return *one;
  }

  Result<void> run(const std::function<void()>& job) {
    Job mine{&job};
    std::unique_lock lock(mutex_);
    if (!started_) {
      try {
        std::thread([this] { loop(); }).detach();
        started_ = true;
      } catch (const std::system_error& e) {
        return make_error(std::string("cannot start the thread that starts child processes: ") + e.what());
      }
    }
    queue_.push_back(&mine);
    ready_.notify_one();
    done_.wait(lock, [&] { return mine.done; });
    return {};
  }

 private:
  struct Job {
    const std::function<void()>* fn;
    bool done = false;
  };

  void loop() {
    // Signals meant for the program go to its other threads; the children start with all of
    // them blocked until their handlers are back to the defaults.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    std::unique_lock lock(mutex_);
    for (;;) {
      ready_.wait(lock, [&] { return !queue_.empty(); });
      Job* job = queue_.front();
      queue_.pop_front();
      lock.unlock();
      (*job->fn)();
      lock.lock();
      job->done = true;
      done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable done_;
  std::deque<Job*> queue_;
  bool started_ = false;
};

// Between fork and exec only async-signal-safe calls: another thread may have held any lock
// (the allocator's included) at the moment of the fork.
[[noreturn]] void fail_child(int report, int err) {
  (void)!::write(report, &err, sizeof err);
  ::_exit(127);
}

void close_on_exec_from_3() {
  if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  rlimit limit{};
  const int last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536 ? static_cast<int>(limit.rlim_cur)
                                                                                        : 65536;
  for (int fd = 3; fd < last; ++fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

[[noreturn]] void become_child(const ForkPlan& plan, pid_t parent, int report) {
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &defaults, nullptr);
  }
  ::setpgid(0, 0);
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail_child(report, errno);
  // The parent may have ended before the signal was asked for: then nothing would send it.
  if (::getppid() != parent) ::_exit(127);
  if (::dup2(plan.stdin_fd, 0) < 0 || ::dup2(plan.stdout_fd, 1) < 0 || ::dup2(plan.stderr_fd, 2) < 0) {
    fail_child(report, errno);
  }
  // What else this program has open stays out of the child; the report pipe closes at the exec.
  close_on_exec_from_3();
  if (plan.cwd && ::chdir(plan.cwd->c_str()) != 0) fail_child(report, errno);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(plan.program.c_str(), plan.argv.data(), plan.envp.data());
  fail_child(report, errno);
}

// A close-on-exec descriptor above 2, or -1.
int above_stdio(int fd) {
  if (fd < 0 || fd > 2) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return moved;
}

}  // namespace

Result<pid_t> fork_tied_child(const ForkPlan& plan) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return cannot_start(plan.program, errno);
  UniqueFd read_end(above_stdio(report[0]));
  UniqueFd write_end(above_stdio(report[1]));
  if (!read_end || !write_end) return cannot_start(plan.program, EMFILE);

  const pid_t parent = ::getpid();
  pid_t pid = -1;
  int fork_error = 0;
  auto ran = Spawner::get().run([&] {
    pid = ::fork();
    if (pid == 0) become_child(plan, parent, write_end.get());
    if (pid < 0) fork_error = errno;
  });
  if (!ran) return ran.error();
  write_end.reset();
  if (pid < 0) return cannot_start(plan.program, fork_error);

  int err = 0;
  ssize_t n = 0;
  do {
    n = ::read(read_end.get(), &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  if (n == 0) return pid;  // the exec closed the pipe: the program runs
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  return cannot_start(plan.program, n == sizeof err ? err : EIO);
}

std::optional<ChildGuard> ChildGuard::start(pid_t group) {
  int ends[2];
  // A socket rather than a pipe: a guard that is gone already cannot raise SIGPIPE here.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return std::nullopt;
  UniqueFd theirs(above_stdio(ends[0]));
  UniqueFd ours(above_stdio(ends[1]));
  UniqueFd devnull(above_stdio(::open("/dev/null", O_RDWR | O_CLOEXEC)));
  if (!theirs || !ours || !devnull) return std::nullopt;

  // A line means stand down; the end of the input without one means this program is gone.
  std::string shell = "/bin/sh";
  std::string dash_c = "-c";
  std::string script = "read -r _ || kill -s KILL -- \"-$1\"";
  std::string name = "child-guard";
  std::string target = std::to_string(group);
  char* argv[] = {shell.data(), dash_c.data(), script.data(), name.data(), target.data(), nullptr};
  // A group of its own: a Ctrl+C meant for this program must not end its guard first.
  auto pid = spawn_in_own_group(shell.c_str(), argv, environ, {theirs.get(), devnull.get(), devnull.get()});
  if (!pid) return std::nullopt;

  ChildGuard guard;
  guard.pid_ = pid.value();
  guard.line_ = std::move(ours);
  return guard;
}

void ChildGuard::stand_down() {
  if (pid_ < 0) return;
  if (line_) {
    (void)::send(line_.get(), "\n", 1, MSG_NOSIGNAL);
    line_.reset();
  }
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

}  // namespace shell::os
