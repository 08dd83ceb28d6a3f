/*
 * Turns one child's standard output and standard error into line events, then a final Terminated
 * event, all on that child's own thread. read_child_output polls both pipes and the pidfd, and
 * read_chunk feeds what it reads to each stream's LineSplitter, which sends the lines. Once the
 * exit is seen, drain takes only what is already buffered. Then before_reap runs while the pid is
 * still the child's, and reap collects the status under the record's mutex.
 */
#include "linux/child_process_reader.hpp"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace shell::os {
namespace {

// One buffer of this size serves both streams; drain caps a read below it.
constexpr std::size_t kChunk = 64 * 1024;

struct Stream {
  UniqueFd fd;
  LineSplitter lines;
  const char* name;
};

// The number of bytes read; 0 when the stream is at its end or failed, and is to be closed.
std::size_t read_chunk(Stream& s, std::vector<char>& buf, std::size_t max, const ChildEventSender& sender) {
  for (;;) {
    // `max` lets drain stop at what FIONREAD counted, so the read never blocks on a pipe that a
    // descendant still holds open.
    ssize_t n = ::read(s.fd.get(), buf.data(), std::min(max, buf.size()));
    if (n > 0) {
      s.lines.feed(std::string_view(buf.data(), static_cast<std::size_t>(n)));
      return static_cast<std::size_t>(n);
    }
    if (n == 0) return 0;
    if (errno == EINTR) continue;
    sender.send(ChildError{std::string("cannot read the child's ") + s.name + ": " + std::strerror(errno)});
    return 0;
  }
}

// Reads what is in the pipe right now and no more: a descendant that still holds the pipe
// open must not keep the child's end from being reported.
void drain(Stream& s, std::vector<char>& buf, const ChildEventSender& sender) {
  int available = 0;
  if (ioctl(s.fd.get(), FIONREAD, &available) != 0 || available <= 0) return;
  auto left = static_cast<std::size_t>(available);
  while (left > 0) {
    const std::size_t n = read_chunk(s, buf, left, sender);
    if (n == 0) break;
    left -= std::min(n, left);
  }
}

ChildTerminated reap(ChildRecord& record) {
  int status = 0;
  pid_t r = 0;
  {
    // Other code that signals by pid holds this same mutex and checks `reaped`, so it never
    // signals a pid freed by this waitpid.
    std::lock_guard lock(record.mutex);
    do {
      r = waitpid(record.pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    record.reaped = true;
  }
  ChildTerminated end;
  if (r != record.pid) return end;  // reaped elsewhere (SIGCHLD ignored): the status is lost
  if (WIFEXITED(status)) end.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  return end;
}

}  // namespace

void read_child_output(std::shared_ptr<ChildRecord> record, std::shared_ptr<ChildRegistry> registry,
                       ReaderPipes pipes, ChildEventSender sender) {
  Stream streams[2] = {
      {std::move(pipes.out), LineSplitter([&](std::string l) { sender.send(ChildStdout{std::move(l)}); }),
       "standard output"},
      {std::move(pipes.err), LineSplitter([&](std::string l) { sender.send(ChildStderr{std::move(l)}); }),
       "standard error"},
  };
  UniqueFd pidfd = std::move(pipes.pidfd);
  std::vector<char> buf(kChunk);
  bool exited = false;

  for (;;) {
    const bool any_open = streams[0].fd || streams[1].fd;
    // Without a pidfd, the loop ends only when both pipes are closed.
    if (exited || (!any_open && !pidfd)) break;
    pollfd fds[3];
    Stream* owners[3] = {};
    nfds_t n = 0;
    for (auto& s : streams) {
      if (!s.fd) continue;
      owners[n] = &s;
      fds[n++] = {s.fd.get(), POLLIN, 0};
    }
    // The pidfd goes last and has no owner, so a null owner below marks the child's exit.
    if (pidfd) fds[n++] = {pidfd.get(), POLLIN, 0};
    if (::poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      sender.send(ChildError{std::string("cannot wait for the child's output: ") + std::strerror(errno)});
      for (auto& s : streams) s.fd.reset();
      pidfd.reset();
      break;
    }
    for (nfds_t i = 0; i < n; ++i) {
      // POLLHUP and POLLERR show here too; the read then returns 0 or fails, and the stream is
      // closed.
      if (fds[i].revents == 0) continue;
      if (owners[i] == nullptr) {
        exited = true;
      } else if (read_chunk(*owners[i], buf, buf.size(), sender) == 0) {
        owners[i]->fd.reset();
      }
    }
  }

  for (auto& s : streams) {
    // A pipe still open after the exit may be held by a descendant, so only its buffered bytes are
    // taken and its end is not waited for.
    if (s.fd) drain(s, buf, sender);
    s.fd.reset();
    s.lines.finish();
  }
  pidfd.reset();

  // Without a pidfd, the pipes can close before the child exits; WNOWAIT waits for the exit but
  // leaves the child unreaped, so before_reap still runs while the pid is its own.
  if (!exited) {
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(record->pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
  }
  if (pipes.before_reap) pipes.before_reap();
  ChildTerminated end = reap(*record);
  registry->remove(record->pid);
  // Terminated is sent after every line event and after the registry no longer holds the pid.
  sender.send(end);
}

}  // namespace shell::os
