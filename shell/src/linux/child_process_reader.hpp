#pragma once
// What one started child shares between its handle, its reader thread and the facility, and
// the reader that turns its output into events.

#include <sys/types.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "child_registry.hpp"
#include "line_splitter.hpp"
#include "shell/child_process.hpp"

namespace shell::os {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// The pid stays ours until the child is reaped; whoever signals it by pid holds `mutex` and
// checks `reaped`, so a reused pid is never hit.
struct ChildRecord {
  explicit ChildRecord(pid_t p) : pid(p) {}
  const pid_t pid;
  std::mutex mutex;
  bool reaped = false;
};

using ChildRegistry = shell::ChildRegistry<pid_t, ChildRecord>;

using shell::LineSplitter;

struct ReaderPipes {
  UniqueFd out;
  UniqueFd err;
  UniqueFd pidfd;  // may be empty: the end is then seen through the pipes' end
  // Runs once the child has ended, before it is reaped (while its pid is still its own).
  std::function<void()> before_reap;
};

// Runs on the child's own thread: reads both pipes, sends one event per line, and once the
// child has ended and its output is drained, reaps it and sends Terminated.
void read_child_output(std::shared_ptr<ChildRecord> record, std::shared_ptr<ChildRegistry> registry,
                       ReaderPipes pipes, ChildEventSender sender);

}  // namespace shell::os
