/*
 * Keeps the start time and a running byte window for one transfer. check() is called between steps
 * with the body bytes so far, and it ends the transfer on a stop, on the time limit, or on a
 * window that was too slow. timed_out() uses the same clock to explain a time-out that the system
 * reported.
 */
#include "updater/transfer_watch.hpp"

#include "updater/texts.hpp"

namespace shell {
namespace {

namespace text = updater_text;

}  // namespace

TransferWatch::TransferWatch(const HttpsOptions& options)
    : options_(options), limit_(options.time_limit()), started_(Clock::now()), window_start_(started_) {}

Error TransferWatch::timed_out() const {
  const auto elapsed = Clock::now() - started_;
  // The message names whichever limit set limit_. With a timeout of 30000 ms and a max_time of 10
  // min, limit_ is 30000, so the caller's timeout is named; otherwise max_time is named.
  if (limit_.count() > 0 && elapsed >= limit_) {
    if (options_.timeout.count() > 0 && limit_ == options_.timeout) {
      return make_error(text::timed_out(options_.what, options_.timeout.count()));
    }
    return make_error(text::too_long(options_.limits.max_time.count()));
  }
  // The send and receive time-outs are the slow-transfer window: nothing at all came in one.
  const auto& limits = options_.limits;
  if (limits.min_bytes_per_second > 0 && limits.window.count() > 0 && elapsed >= limits.window) {
    return make_error(text::too_slow(limits.min_bytes_per_second, limits.window.count()));
  }
  // Neither limit has passed, so the system's own wait ran out first.
  return make_error(text::transfer_failed(options_.what, "the server did not answer in time"));
}

std::optional<Error> TransferWatch::check(std::uint64_t received) {
  // A stop is tested before any clock read, so a released update ends with kCancelled even when a
  // limit has also passed.
  if (options_.cancel && options_.cancel->stopped()) return make_error(text::kCancelled);
  const auto now = Clock::now();
  if (limit_.count() > 0 && now - started_ >= limit_) return timed_out();
  const auto& limits = options_.limits;
  if (limits.min_bytes_per_second == 0 || limits.window.count() <= 0) return std::nullopt;
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - window_start_);
  if (elapsed < limits.window) return std::nullopt;
  // The time is measured since the window began, which can be longer than the window: 4096 B/s
  // over 61000 ms needs 249856 bytes.
  auto needed = limits.min_bytes_per_second * static_cast<std::uint64_t>(elapsed.count()) / 1000;
  if (received - window_bytes_ < needed) {
    return make_error(text::too_slow(limits.min_bytes_per_second, limits.window.count()));
  }
  // The window passed, so the next window counts from now and from the bytes received so far.
  window_start_ = now;
  window_bytes_ = received;
  return std::nullopt;
}

}  // namespace shell
