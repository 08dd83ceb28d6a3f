#pragma once
// Reading a started child's events with a time limit, for tests on every platform.

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "shell/child_process.hpp"

namespace testing_support {

inline std::string fixture(const std::string& name) { return std::string(OSTREL_FIXTURES_DIR) + "/" + name; }

struct Collected {
  std::vector<std::string> out;
  std::vector<std::string> err;
  std::vector<std::string> errors;
  std::optional<shell::ChildTerminated> end;
  bool end_was_last = false;  // nothing came after Terminated
  bool closed = false;        // the channel closed (rather than the time running out)
};

// Reads events until the channel closes or `limit` has passed.
inline Collected collect(const shell::ChildEventReceiver& events,
                         std::chrono::steady_clock::duration limit = std::chrono::seconds(20)) {
  Collected c;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    auto e = events.recv_for(deadline - std::chrono::steady_clock::now());
    if (!e) {
      c.closed = std::chrono::steady_clock::now() < deadline;
      break;
    }
    c.end_was_last = false;
    if (auto* o = std::get_if<shell::ChildStdout>(&*e)) c.out.push_back(o->bytes);
    if (auto* r = std::get_if<shell::ChildStderr>(&*e)) c.err.push_back(r->bytes);
    if (auto* x = std::get_if<shell::ChildError>(&*e)) c.errors.push_back(x->message);
    if (auto* t = std::get_if<shell::ChildTerminated>(&*e)) {
      c.end = *t;
      c.end_was_last = true;
    }
  }
  return c;
}

// Reads standard-output lines until `count` of them have come (or the limit passed).
inline std::vector<std::string> read_lines(const shell::ChildEventReceiver& events, std::size_t count,
                                           std::chrono::steady_clock::duration limit = std::chrono::seconds(20)) {
  std::vector<std::string> lines;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (lines.size() < count && std::chrono::steady_clock::now() < deadline) {
    auto e = events.recv_for(deadline - std::chrono::steady_clock::now());
    if (!e) break;
    if (auto* o = std::get_if<shell::ChildStdout>(&*e)) lines.push_back(o->bytes);
  }
  return lines;
}

}  // namespace testing_support
