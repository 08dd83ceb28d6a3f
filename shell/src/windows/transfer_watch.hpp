#pragma once
// The limits of one transfer, looked at after every WinHTTP call: the caller's stop flag,
// the caller's time-out, and the updater's slow-transfer limits, by the same rule as the
// libcurl transfer (the window counts the wait for the answer too, and starts again each time
// it was fast enough).

#include <chrono>
#include <cstdint>
#include <optional>

#include "shell/result.hpp"
#include "updater/https.hpp"

namespace shell::os {

class TransferWatch {
 public:
  explicit TransferWatch(const HttpsOptions& options);

  // Why the transfer has to end now, if it has to.
  std::optional<Error> check();
  void received(std::uint64_t bytes) { received_ += bytes; }
  // What a WinHTTP time-out stands for.
  Error timed_out() const;

 private:
  using Clock = std::chrono::steady_clock;
  const HttpsOptions& options_;
  std::chrono::milliseconds limit_;  // the caller's time-out or our own limit, whichever is shorter
  Clock::time_point started_;
  Clock::time_point window_start_;
  std::uint64_t window_bytes_ = 0;
  std::uint64_t received_ = 0;
};

}  // namespace shell::os
