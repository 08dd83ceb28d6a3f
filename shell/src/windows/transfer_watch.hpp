#pragma once
// Watches a WinHTTP transfer from a thread of its own: the caller's cancel flag, the caller's
// time limit and the updater's slow-transfer limits (the same rule as the libcurl transfer).
// When one of them ends the transfer, the watch closes the request handle, which ends a
// WinHTTP call that is waiting on the server at once, instead of at the next piece of data.

#include <windows.h>
#include <winhttp.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "shell/result.hpp"
#include "updater/https.hpp"

namespace shell::win {

class TransferWatch {
 public:
  // Owns `request` from here on: it is closed by the watch, never by the caller.
  TransferWatch(HINTERNET request, const HttpsOptions& options);
  TransferWatch(const TransferWatch&) = delete;
  TransferWatch& operator=(const TransferWatch&) = delete;
  ~TransferWatch();

  // Runs one WinHTTP call on the request, unless the transfer has been ended already. Gives
  // why the watch ended the transfer, when it did (before or during the call); otherwise
  // nothing, and `ok` holds what the call returned.
  template <class Call>
  std::optional<Error> run(Call call, BOOL& ok, DWORD& code) {
    {
      std::lock_guard lock(mutex_);
      if (!ended_ && options_.cancel && options_.cancel->load()) ended_ = cancelled();
      if (ended_) return ended_;
      in_call_ = true;
    }
    ok = call(request_);
    code = ok ? ERROR_SUCCESS : GetLastError();
    std::lock_guard lock(mutex_);
    in_call_ = false;
    return ended_;
  }

  void received(std::uint64_t bytes) { received_ += bytes; }
  // The limit a WinHTTP time-out stands for, once the watch has not ended the transfer first.
  Error timed_out() const;

 private:
  static Error cancelled();
  void watch();
  std::optional<Error> check(std::chrono::steady_clock::time_point now);

  HINTERNET request_;
  const HttpsOptions& options_;
  std::chrono::milliseconds limit_;  // the caller's time-out or our own limit, whichever is shorter
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point window_start_;
  std::uint64_t window_bytes_ = 0;
  std::atomic<std::uint64_t> received_{0};

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool in_call_ = false;
  bool closed_ = false;
  std::optional<Error> ended_;
  std::thread thread_;
};

}  // namespace shell::win
