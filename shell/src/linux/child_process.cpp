// Child processes on Linux: forked into a process group of its own, tied to this program's life,
// one reader thread per child, and a tree kill that walks /proc.

#include "linux/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <set>
#include <system_error>
#include <thread>

#include "linux/argv.hpp"
#include "linux/child_process_reader.hpp"
#include "linux/child_process_tree.hpp"
#include "linux/child_spawner.hpp"
#include "linux/process_table.hpp"

extern char** environ;

namespace shell::os {
namespace {

// Through syscall(): this glibc's <sys/pidfd.h> lacks C linkage for C++.
int open_pidfd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

Error os_error(const std::string& what, int err) { return make_error(what + ": " + std::strerror(err)); }

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

// Close-on-exec pipe whose ends are never 0, 1 or 2, so that the dup2 onto the child's
// standard streams cannot overwrite one of them.
Result<Pipe> make_pipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return os_error("cannot create a pipe", errno);
  Pipe p{UniqueFd(fds[0]), UniqueFd(fds[1])};
  for (UniqueFd* end : {&p.read, &p.write}) {
    if (end->get() > 2) continue;
    int moved = fcntl(end->get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return os_error("cannot create a pipe", errno);
    end->reset(moved);
  }
  return p;
}

std::vector<std::string> child_environment(const CommandSpec& spec) {
  std::set<std::string> replaced;
  for (const auto& [name, value] : spec.env) replaced.insert(name);
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    if (replaced.count(std::string(entry.substr(0, entry.find('='))))) continue;
    env.emplace_back(entry);
  }
  for (const auto& [name, value] : spec.env) env.push_back(name + "=" + value);
  return env;
}

class LinuxChildHandle final : public ChildHandle {
 public:
  LinuxChildHandle(std::shared_ptr<ChildRecord> record, UniqueFd in)
      : record_(std::move(record)), stdin_(std::move(in)) {}

  std::uint32_t pid() const override { return static_cast<std::uint32_t>(record_->pid); }

  Result<void> write_stdin(std::string_view bytes) override {
    if (!stdin_) return make_error("standard input is closed");
    // A child that closed its end would raise SIGPIPE and end this whole program; block it
    // for this thread and swallow the one this write caused.
    sigset_t pipe_only, old, pending;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only, &old);
    sigpending(&pending);
    const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
    int err = 0;
    while (!bytes.empty()) {
      ssize_t n = ::write(stdin_.get(), bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        err = errno;
        break;
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    if (err == EPIPE && !was_pending) {
      timespec zero{};
      sigtimedwait(&pipe_only, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (err != 0) return os_error("cannot write to the child's standard input", err);
    return {};
  }

 protected:
  Result<void> terminate() override {
    std::lock_guard lock(record_->mutex);
    if (record_->reaped) return {};
    if (kill(record_->pid, SIGKILL) != 0 && errno != ESRCH) {
      return os_error("cannot end process " + std::to_string(record_->pid), errno);
    }
    return {};
  }

 private:
  std::shared_ptr<ChildRecord> record_;
  UniqueFd stdin_;
};

class LinuxChildProcesses final : public ChildProcesses {
 public:
  Result<SpawnedChild> spawn(const CommandSpec& spec) override {
    auto in = make_pipe();
    if (!in) return in.error();
    auto out = make_pipe();
    if (!out) return out.error();
    auto err = make_pipe();
    if (!err) return err.error();

    std::string program = spec.program.string();
    std::vector<std::string> argv_strings{program};
    argv_strings.insert(argv_strings.end(), spec.args.begin(), spec.args.end());
    std::vector<std::string> env_strings = child_environment(spec);
    std::vector<char*> argv = argv_of(argv_strings);
    std::vector<char*> envp = argv_of(env_strings);

    ForkPlan plan{spec.program, argv, envp, in.value().read.get(), out.value().write.get(),
                          err.value().write.get(), spec.cwd};
    auto started = fork_tied_child(plan);
    in.value().read.reset();
    out.value().write.reset();
    err.value().write.reset();
    if (!started) return started.error();
    const pid_t pid = started.value();
    // Without a guard the child still ends with this program; only what it started may stay.
    auto guard = std::make_shared<std::optional<ChildGuard>>(ChildGuard::start(pid));

    auto record = std::make_shared<ChildRecord>(pid);
    registry_->add(record);
    ReaderPipes pipes{std::move(out.value().read), std::move(err.value().read), UniqueFd(open_pidfd(pid)),
                              [guard] {
                                if (*guard) (*guard)->stand_down();
                              }};
    auto [sender, receiver] = make_child_event_channel();
    try {
      std::thread(read_child_output, record, registry_, std::move(pipes), std::move(sender)).detach();
    } catch (const std::system_error& e) {
      kill(pid, SIGKILL);
      if (*guard) (*guard)->stand_down();
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      registry_->remove(pid);
      return make_error("cannot watch process " + std::to_string(pid) + ": " + e.what());
    }
    return SpawnedChild{receiver, std::make_unique<LinuxChildHandle>(record, std::move(in.value().write))};
  }

  Result<std::vector<std::uint32_t>> stop_leftovers(const std::filesystem::path& program) override {
    return stop_leftover_processes(process_table(), program, static_cast<std::uint32_t>(getpid()));
  }

  Result<void> kill_tree(std::uint32_t pid) override {
    const auto target = static_cast<pid_t>(pid);
    if (target <= 1 || static_cast<std::uint32_t>(target) != pid) {
      return make_error("refusing to stop process " + std::to_string(pid));
    }
    // Holding the child's record keeps it from being reaped, so its pid cannot be reused
    // while the tree is walked. A child that was reaped already is reached through its group.
    auto record = registry_->find(target);
    std::unique_lock<std::mutex> lock;
    bool alive = false;
    if (record) {
      lock = std::unique_lock(record->mutex);
      alive = !record->reaped;
    }
    return kill_process_tree(target, alive);
  }

 private:
  std::shared_ptr<ChildRegistry> registry_ = std::make_shared<ChildRegistry>();
};

}  // namespace

std::shared_ptr<ChildProcesses> make_child_processes() { return std::make_shared<LinuxChildProcesses>(); }

}  // namespace shell::os
