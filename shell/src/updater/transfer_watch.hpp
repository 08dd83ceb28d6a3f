#pragma once
// The limits of one transfer, looked at between its steps by both HTTPS clients: the caller's
// stop, the caller's time-out or our own limit, and the slow-transfer window (the wait for the
// answer counts too, and the window starts again each time it was fast enough).

#include <chrono>
#include <cstdint>
#include <optional>

#include "shell/result.hpp"
#include "updater/https.hpp"

namespace shell {

class TransferWatch {
 public:
  explicit TransferWatch(const HttpsOptions& options);

  // Why the transfer has to end now, given the bytes of the body received so far, if it has to.
  std::optional<Error> check(std::uint64_t received);
  // What a time-out of the system's own stands for: a time limit reached, or a silent window.
  Error timed_out() const;

 private:
  using Clock = std::chrono::steady_clock;
  const HttpsOptions& options_;
  std::chrono::milliseconds limit_;  // the caller's time-out or our own limit, whichever is shorter
  Clock::time_point started_;
  Clock::time_point window_start_;
  std::uint64_t window_bytes_ = 0;
};

}  // namespace shell
