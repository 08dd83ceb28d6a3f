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

#include "shell/child_process.hpp"

namespace shell::detail {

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

// The children this facility started and has not reaped yet.
class ChildRegistry {
 public:
  void add(const std::shared_ptr<ChildRecord>& record) {
    std::lock_guard lock(mutex_);
    children_[record->pid] = record;
  }
  void remove(pid_t pid) {
    std::lock_guard lock(mutex_);
    children_.erase(pid);
  }
  std::shared_ptr<ChildRecord> find(pid_t pid) const {
    std::lock_guard lock(mutex_);
    auto it = children_.find(pid);
    return it == children_.end() ? nullptr : it->second.lock();
  }

 private:
  mutable std::mutex mutex_;
  std::map<pid_t, std::weak_ptr<ChildRecord>> children_;
};

// Cuts a byte stream into lines: "\n" ends a line, a "\r" right before it is dropped. A line
// that grows past kMaxLineBytes without one is cut there (before a UTF-8 sequence that would
// straddle the cut), so a child that never writes a newline costs bounded memory.
class LineSplitter {
 public:
  static constexpr std::size_t kMaxLineBytes = 64 * 1024;

  explicit LineSplitter(std::function<void(std::string)> emit) : emit_(std::move(emit)) {}
  void feed(std::string_view bytes);
  // Delivers a last line that had no terminator.
  void finish();

 private:
  std::function<void(std::string)> emit_;
  std::string pending_;
};

struct ReaderPipes {
  UniqueFd out;
  UniqueFd err;
  UniqueFd pidfd;  // may be empty: the end is then seen through the pipes' end
};

// Runs on the child's own thread: reads both pipes, sends one event per line, and once the
// child has ended and its output is drained, reaps it and sends Terminated.
void read_child_output(std::shared_ptr<ChildRecord> record, std::shared_ptr<ChildRegistry> registry,
                       ReaderPipes pipes, ChildEventSender sender);

}  // namespace shell::detail
