#include "windows/transfer_watch.hpp"

#include <algorithm>

#include "updater/texts.hpp"

namespace shell::win {
namespace {

namespace text = updater_text;
using Clock = std::chrono::steady_clock;

// How often the cancel flag and the limits are looked at.
constexpr std::chrono::milliseconds kTick{100};

std::chrono::milliseconds time_limit(const HttpsOptions& options) {
  auto asked = options.timeout;
  auto ours = options.limits.max_time;
  if (asked.count() <= 0) return ours;
  if (ours.count() <= 0) return asked;
  return std::min(asked, ours);
}

}  // namespace

TransferWatch::TransferWatch(HINTERNET request, const HttpsOptions& options)
    : request_(request),
      options_(options),
      limit_(time_limit(options)),
      started_(Clock::now()),
      window_start_(started_),
      thread_([this] { watch(); }) {}

TransferWatch::~TransferWatch() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
  if (!closed_) WinHttpCloseHandle(request_);
}

Error TransferWatch::cancelled() { return make_error(text::kCancelled); }

Error TransferWatch::timed_out() const {
  if (limit_.count() > 0 && Clock::now() - started_ >= limit_) {
    if (options_.timeout.count() > 0 && limit_ == options_.timeout) {
      return make_error(text::timed_out(options_.what, options_.timeout.count()));
    }
    return make_error(text::too_long(options_.limits.max_time.count()));
  }
  // The send and receive time-outs are the slow-transfer window: nothing at all came in one.
  if (options_.limits.min_bytes_per_second > 0 && options_.limits.window.count() > 0) {
    return make_error(text::too_slow(options_.limits.min_bytes_per_second, options_.limits.window.count()));
  }
  return make_error(text::transfer_failed(options_.what, "the server did not answer in time"));
}

// As the libcurl transfer: waiting for the answer counts too, and the window starts again
// each time it was fast enough.
std::optional<Error> TransferWatch::check(Clock::time_point now) {
  if (options_.cancel && options_.cancel->load()) return cancelled();
  if (limit_.count() > 0 && now - started_ >= limit_) return timed_out();
  const auto& limits = options_.limits;
  if (limits.min_bytes_per_second == 0 || limits.window.count() <= 0) return std::nullopt;
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - window_start_);
  if (elapsed < limits.window) return std::nullopt;
  const std::uint64_t received = received_;
  auto needed = limits.min_bytes_per_second * static_cast<std::uint64_t>(elapsed.count()) / 1000;
  if (received - window_bytes_ < needed) return make_error(text::too_slow(limits.min_bytes_per_second, limits.window.count()));
  window_start_ = now;
  window_bytes_ = received;
  return std::nullopt;
}

void TransferWatch::watch() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    wake_.wait_for(lock, kTick);
    if (stopping_) break;
    lock.unlock();
    auto reason = check(Clock::now());
    lock.lock();
    if (!reason) continue;
    ended_ = std::move(reason);
    // A call under way is ended by closing its handle (a synchronous WinHTTP call then fails
    // with ERROR_WINHTTP_OPERATION_CANCELLED). Between calls the handle stays open: the next
    // call is never made, and a closed handle's value could be reused by then.
    if (in_call_) {
      WinHttpCloseHandle(request_);
      closed_ = true;
    }
    break;
  }
}

}  // namespace shell::win
