#pragma once
// HTTPS GET (libcurl on Linux, WinHTTP on Windows): HTTPS only, redirects included; the body is
// handed over piece by piece so nothing large is held in memory.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "shell/result.hpp"
#include "updater/stop_signal.hpp"

namespace shell {

// A transfer that receives fewer than `min_bytes_per_second` on average over any `window`
// fails, so a server that trickles cannot hold it for hours; `max_time` bounds it in any case.
// Zero turns a limit off.
struct TransferLimits {
  std::uint64_t min_bytes_per_second = 0;
  std::chrono::milliseconds window{0};
  std::chrono::milliseconds max_time{0};
};

struct HttpsOptions {
  std::filesystem::path ca_file;  // a CA file to trust; empty: the system's CAs only
  std::chrono::milliseconds timeout{0};  // whole transfer, as the caller asks; 0: none
  TransferLimits limits;
  std::string user_agent;
  StopSignal* cancel = nullptr;  // stopped: the transfer stops with kCancelled
  std::string what = "the download";  // names the transfer in error texts

  // The caller's time-out and our own limit, whichever is shorter; 0 when there is neither.
  std::chrono::milliseconds time_limit() const {
    if (timeout.count() <= 0) return limits.max_time;
    if (limits.max_time.count() <= 0) return timeout;
    return std::min(timeout, limits.max_time);
  }
};

struct HttpsReceiver {
  // Once, before the first piece (also for an empty body): the final status and the announced size.
  std::function<Result<void>(long status, std::optional<std::uint64_t> content_length)> on_start;
  std::function<Result<void>(std::span<const std::uint8_t> piece)> on_data;
};

// Runs the transfer; an error from the receiver stops it and is returned as it is.
// On success gives the final HTTP status.
Result<long> https_get(const std::string& url, const HttpsOptions& options, HttpsReceiver& receiver);

}  // namespace shell
