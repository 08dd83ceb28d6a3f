/*
 * Drives a WinHTTP request in asynchronous mode while making each call look blocking to its
 * caller. A heap-allocated State is registered as the request's context; the status callback
 * records each completion in it under its mutex and wakes the waiting thread, which consults the
 * TransferWatch between waits. State counts two holders, this object and the handle-closing
 * notification, and whichever lets go last frees it.
 */
#include "windows/async_request.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace shell::win {
namespace {

// Size of the read buffer, 64 KiB; read() never asks for more than this in one call.
constexpr DWORD kChunk = 64 * 1024;
// How often the watch is looked at while a call waits.
constexpr std::chrono::milliseconds kTick{100};

}  // namespace

// Lives until both sides let go: ours at the end, WinHTTP's when it says the handle is closing,
// which can be after a stopped call returned (the buffer of a read under way stays valid).
struct AsyncRequest::State {
  std::mutex mutex;
  std::condition_variable completed;
  bool done = false;
  DWORD error = ERROR_SUCCESS;
  DWORD value = 0;
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(kChunk);
  // One share belongs to the AsyncRequest and is dropped in its destructor; the other belongs to
  // WinHTTP and is dropped on HANDLE_CLOSING, or in close() when closing the handle fails.
  std::atomic<int> holders{2};

  void finish(DWORD e, DWORD v) {
    {
      std::lock_guard lock(mutex);
      done = true;
      error = e;
      value = v;
    }
    // Notifying after the lock is released lets the woken waiter take it at once.
    completed.notify_all();
  }
  void release() {
    if (--holders == 0) delete this;
  }
};

namespace {

void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  auto* state = reinterpret_cast<AsyncRequest::State*>(context);
  // A null context is what the constructor leaves when setup failed, so late notifications are
  // ignored.
  if (state == nullptr) return;
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      state->finish(ERROR_SUCCESS, 0);
      break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
      // For DATA_AVAILABLE, info points at the number of bytes ready to read.
      state->finish(ERROR_SUCCESS, info ? *static_cast<DWORD*>(info) : 0);
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      state->finish(ERROR_SUCCESS, length);
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR: {
      const auto* result = static_cast<WINHTTP_ASYNC_RESULT*>(info);
      // A missing result or a zero code must still look like a failure to wait(), so it becomes
      // ERROR_WINHTTP_INTERNAL_ERROR.
      state->finish(result && result->dwError ? result->dwError : ERROR_WINHTTP_INTERNAL_ERROR, 0);
      break;
    }
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
      // After this notification WinHTTP no longer touches the state.
      state->release();
      break;
    default:
      break;
  }
}

}  // namespace

AsyncRequest::AsyncRequest(HINTERNET request) : request_(request) {
  auto* state = new State;
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(state);
  const DWORD wanted = WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES;
  if (WinHttpSetOption(request_, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof(context)) &&
      WinHttpSetStatusCallback(request_, &on_status, wanted, 0) != WINHTTP_INVALID_STATUS_CALLBACK) {
    state_ = state;
  } else {
    // The error is saved because the cleanup calls below may overwrite it, and it is restored so a
    // caller that sees ready() false can read it.
    const DWORD code = GetLastError();
    // The context is reset to zero before the state is deleted, so a callback arriving afterwards
    // finds nothing.
    context = 0;
    WinHttpSetOption(request_, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof(context));
    delete state;
    SetLastError(code);
  }
}

AsyncRequest::~AsyncRequest() {
  close();
  if (state_) state_->release();
}

void AsyncRequest::close() {
  if (closed_) return;
  closed_ = true;
  if (!WinHttpCloseHandle(request_) && state_) state_->release();  // no closing callback will come
}

void AsyncRequest::arm() {
  std::lock_guard lock(state_->mutex);
  arm();
}

std::span<const std::uint8_t> AsyncRequest::data() const { return {state_->buffer.data(), state_->buffer.size()}; }

AsyncRequest::Outcome AsyncRequest::wait(BOOL started, TransferWatch& watch) {
  // A call that failed to start reports nothing through the callback, so its error comes from
  // GetLastError right away.
  if (!started) return {std::nullopt, GetLastError(), 0};
  std::unique_lock lock(state_->mutex);
  for (;;) {
    if (state_->completed.wait_for(lock, kTick, [this] { return state_->done; })) {
      return {std::nullopt, state_->error, state_->value};
    }
    // The lock is dropped while the watch is consulted, so the callback, which takes the same
    // mutex in finish(), is not held up.
    lock.unlock();
    auto ended = watch.check();
    if (ended) {
      close();  // the call under way ends; its completion, if any, goes to the state alone
      return {std::move(ended), ERROR_SUCCESS, 0};
    }
    lock.lock();
  }
}

AsyncRequest::Outcome AsyncRequest::send(TransferWatch& watch) {
  if (auto ended = watch.check()) return {std::move(ended), ERROR_SUCCESS, 0};
  arm();
  // The context given here is the request's from now on: the same one.
  auto sent = wait(WinHttpSendRequest(request_, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                                      reinterpret_cast<DWORD_PTR>(state_)),
                   watch);
  if (sent.ended || sent.error != ERROR_SUCCESS) return sent;
  if (auto ended = watch.check()) return {std::move(ended), ERROR_SUCCESS, 0};
  arm();
  return wait(WinHttpReceiveResponse(request_, nullptr), watch);
}

AsyncRequest::Outcome AsyncRequest::available(TransferWatch& watch) {
  if (auto ended = watch.check()) return {std::move(ended), ERROR_SUCCESS, 0};
  arm();
  return wait(WinHttpQueryDataAvailable(request_, nullptr), watch);
}

AsyncRequest::Outcome AsyncRequest::read(DWORD wanted, TransferWatch& watch) {
  if (auto ended = watch.check()) return {std::move(ended), ERROR_SUCCESS, 0};
  arm();
  // For example, wanted = 100000 is cut to 65536, the buffer's size.
  const DWORD size = std::min<DWORD>(wanted, static_cast<DWORD>(state_->buffer.size()));
  return wait(WinHttpReadData(request_, state_->buffer.data(), size, nullptr), watch);
}

}  // namespace shell::win
