#pragma once
// Child processes: start a program with piped standard streams, receive its output as one
// event per line, and stop it together with everything it started.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "shell/app.hpp"
#include "shell/result.hpp"

namespace shell {

struct CommandSpec {
  std::filesystem::path program;
  std::vector<std::string> args;
  // Set on top of the inherited environment, replacing a variable of the same name.
  std::vector<std::pair<std::string, std::string>> env;
  // None: the parent's working directory.
  std::optional<std::filesystem::path> cwd;
};

// Lines come without their terminator ("\n" or "\r\n"), as raw bytes.
struct ChildStdout {
  std::string bytes;
};
struct ChildStderr {
  std::string bytes;
};
// Reading the child's output failed; the stream is given up, the others go on.
struct ChildError {
  std::string message;
};
// Sent once, after both output streams have been read to the end.
struct ChildTerminated {
  std::optional<std::int32_t> code;  // none when a signal ended the child
  std::optional<int> signal;
};

using ChildEvent = std::variant<ChildStdout, ChildStderr, ChildError, ChildTerminated>;

// An unbounded queue of one child's events: the facility sends, one watcher receives.
class ChildEventChannel {
 public:
  void send(ChildEvent event) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      queue_.push_back(std::move(event));
    }
    ready_.notify_one();
  }

  // After close, receivers get what was queued and then nothing.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
  }

  // Blocks until an event is there; none once the channel is closed and empty.
  std::optional<ChildEvent> recv() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !queue_.empty() || closed_; });
    if (queue_.empty()) return std::nullopt;
    ChildEvent event = std::move(queue_.front());
    queue_.pop_front();
    return event;
  }

  // Like recv, but also none when nothing came within `timeout`.
  std::optional<ChildEvent> recv_for(std::chrono::steady_clock::duration timeout) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, timeout, [&] { return !queue_.empty() || closed_; });
    if (queue_.empty()) return std::nullopt;
    ChildEvent event = std::move(queue_.front());
    queue_.pop_front();
    return event;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<ChildEvent> queue_;
  bool closed_ = false;
};

// The sending side closes the channel when it goes away, so a receiver never waits forever.
class ChildEventSender {
 public:
  explicit ChildEventSender(std::shared_ptr<ChildEventChannel> channel) : channel_(std::move(channel)) {}
  ChildEventSender(ChildEventSender&&) = default;
  ChildEventSender& operator=(ChildEventSender&&) = default;
  ChildEventSender(const ChildEventSender&) = delete;
  ChildEventSender& operator=(const ChildEventSender&) = delete;
  ~ChildEventSender() {
    if (channel_) channel_->close();
  }
  void send(ChildEvent event) const { channel_->send(std::move(event)); }

 private:
  std::shared_ptr<ChildEventChannel> channel_;
};

class ChildEventReceiver {
 public:
  explicit ChildEventReceiver(std::shared_ptr<ChildEventChannel> channel) : channel_(std::move(channel)) {}
  std::optional<ChildEvent> recv() const { return channel_->recv(); }
  std::optional<ChildEvent> recv_for(std::chrono::steady_clock::duration timeout) const {
    return channel_->recv_for(timeout);
  }

 private:
  std::shared_ptr<ChildEventChannel> channel_;
};

inline std::pair<ChildEventSender, ChildEventReceiver> make_child_event_channel() {
  auto channel = std::make_shared<ChildEventChannel>();
  return {ChildEventSender(channel), ChildEventReceiver(channel)};
}

// A started child. Releasing the handle closes the child's standard input and leaves the
// process running.
class ChildHandle {
 public:
  virtual ~ChildHandle() = default;
  virtual std::uint32_t pid() const = 0;
  virtual Result<void> write_stdin(std::string_view bytes) = 0;

 protected:
  // Ends the process at once (SIGKILL on Linux, TerminateProcess on Windows); nothing to do
  // when it has already ended.
  virtual Result<void> terminate() = 0;
  friend Result<void> force_terminate(std::unique_ptr<ChildHandle> child);
};

// Ends the child at once and releases its handle, whatever the outcome.
inline Result<void> force_terminate(std::unique_ptr<ChildHandle> child) {
  if (!child) return make_error("no child process");
  return child->terminate();
}

struct SpawnedChild {
  ChildEventReceiver events;
  std::unique_ptr<ChildHandle> child;
};

// The child-process facility. Virtual so that logic built on it can be tested with a fake.
class ChildProcesses : public Facility {
 public:
  std::string name() const override { return "child-processes"; }

  // Starts the program in a process group of its own with its three standard streams piped.
  // The child does not outlive this program: should the program end without stopping it (a
  // crash, a kill), the child and what it started in its group end too.
  virtual Result<SpawnedChild> spawn(const CommandSpec& spec) = 0;
  // Stops the processes that an earlier copy of this program left running from `program` (an
  // absolute path) and everything they started; gives their ids. See leftover_processes.hpp
  // for what counts. A platform that cannot list processes finds none.
  virtual Result<std::vector<std::uint32_t>> stop_leftovers(const std::filesystem::path& program) {
    (void)program;
    return std::vector<std::uint32_t>{};
  }
  // Stops the process and every process it started, also those that left its group or
  // session; returns once none of them runs any more.
  virtual Result<void> kill_tree(std::uint32_t pid) = 0;
};

// The facility of this build's platform.
std::shared_ptr<ChildProcesses> make_child_processes();

}  // namespace shell
