#pragma once
// A WinHTTP request of an asynchronous session, waited on by the calling thread, which looks
// at the transfer's limits (TransferWatch) while it waits. When one of them ends the transfer,
// the request handle is closed: WinHTTP's way to stop an asynchronous call under way. A
// synchronous call cannot be stopped so (closing its handle from another thread is not allowed),
// so it would hold a quitting program until the server sent something.

#include <windows.h>
#include <winhttp.h>

#include <cstdint>
#include <optional>
#include <span>

#include "shell/result.hpp"
#include "windows/transfer_watch.hpp"

namespace shell::win {

class AsyncRequest {
 public:
  // Takes `request` (of a session opened with WINHTTP_FLAG_ASYNC) and closes it in the end.
  explicit AsyncRequest(HINTERNET request);
  AsyncRequest(const AsyncRequest&) = delete;
  AsyncRequest& operator=(const AsyncRequest&) = delete;
  ~AsyncRequest();

  // The status callback is in place; otherwise GetLastError() told why not.
  bool ready() const { return state_ != nullptr; }
  // What the request shares with its status callback.
  struct State;
  HINTERNET handle() const { return request_; }

  // Each call either ends with the watch's reason, or with WinHTTP's error code, or succeeds.
  struct Outcome {
    std::optional<Error> ended;  // the watch ended the transfer
    DWORD error = ERROR_SUCCESS;
    DWORD value = 0;  // bytes available or read
  };
  Outcome send(TransferWatch& watch);  // the request sent and the answer's headers in
  Outcome available(TransferWatch& watch);
  // The bytes read are data().first(value).
  Outcome read(DWORD wanted, TransferWatch& watch);
  std::span<const std::uint8_t> data() const;

 private:
  void arm();
  Outcome wait(BOOL started, TransferWatch& watch);
  void close();

  HINTERNET request_;
  State* state_ = nullptr;  // shared with the status callback until the handle is gone
  bool closed_ = false;
};

}  // namespace shell::win
