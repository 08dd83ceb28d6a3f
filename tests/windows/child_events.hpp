/*
 * Collects a child's events with a time limit for the Windows tests. collect_until sorts each
 * received event by kind into Collected: stdout and stderr bytes, error messages, and the
 * termination. It stops on an empty receive, when the predicate returns true, or at a single
 * deadline. collect is the same with a predicate that never stops.
 */
#pragma once
// Reading a child's events with a time limit, for the Windows tests.

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "shell/child_process.hpp"

namespace windows_tests {

// OSTREL_FIXTURES_DIR must be defined by the build; the name is joined with '/'.
inline std::string fixture(const std::string& name) { return std::string(OSTREL_FIXTURES_DIR) + "/" + name; }

struct Collected {
  std::vector<std::string> out;
  std::vector<std::string> err;
  std::vector<std::string> errors;
  std::optional<shell::ChildTerminated> end;
  // Cleared on every event and set only by a termination, so after the loop it tells whether the
  // end was the last event received.
  bool end_was_last = false;
};

// Reads events until the channel closes, `until` says stop after a line, or `limit` passed.
template <class Stop>
Collected collect_until(const shell::ChildEventReceiver& events, Stop until,
                        std::chrono::steady_clock::duration limit = std::chrono::seconds(30)) {
  Collected c;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    // Each wait gets only the time left, so the total wait stays within `limit`.
    auto e = events.recv_for(deadline - std::chrono::steady_clock::now());
    if (!e) break;
    c.end_was_last = false;
    if (auto* o = std::get_if<shell::ChildStdout>(&*e)) c.out.push_back(o->bytes);
    if (auto* r = std::get_if<shell::ChildStderr>(&*e)) c.err.push_back(r->bytes);
    if (auto* x = std::get_if<shell::ChildError>(&*e)) c.errors.push_back(x->message);
    if (auto* t = std::get_if<shell::ChildTerminated>(&*e)) {
      c.end = *t;
      c.end_was_last = true;
    }
    // The predicate sees the collection after each event has been added.
    if (until(c)) break;
  }
  return c;
}

inline Collected collect(const shell::ChildEventReceiver& events,
                         std::chrono::steady_clock::duration limit = std::chrono::seconds(30)) {
  return collect_until(events, [](const Collected&) { return false; }, limit);
}

}  // namespace windows_tests
