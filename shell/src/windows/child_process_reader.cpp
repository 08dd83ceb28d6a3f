/*
 * Reads a child's standard output and standard error at once through overlapped reads, turning the
 * bytes into lines sent as events until the process ends. Each Stream pairs a pipe with a
 * manual-reset event; the loop waits on the live streams' events and the process handle, finishes
 * whichever read completed and starts the next. When the process ends, the pipes are drained,
 * pending reads are cancelled and awaited, and the line splitters are flushed.
 */
#include "windows/child_process_reader.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "line_splitter.hpp"
#include "windows/text.hpp"

namespace shell::os {
namespace {

constexpr DWORD kChunk = kChildOutputChunk;

struct Stream {
  Handle pipe;
  Handle event;
  OVERLAPPED overlapped{};
  std::vector<char> buffer = std::vector<char>(kChunk);
  // True while a ReadFile is outstanding and the kernel may still write into buffer and
  // overlapped.
  bool pending = false;
  LineSplitter lines;
  const char* name;
};

// Starts the next read; false once the stream has ended or failed (then it is closed).
bool start_read(Stream& s, const ChildEventSender& sender) {
  for (;;) {
    ResetEvent(s.event.get());
    s.overlapped = OVERLAPPED{};
    s.overlapped.hEvent = s.event.get();
    DWORD n = 0;
    // A read that completes at once is fed and followed by another; the loop ends only when a read
    // is left pending or the stream ends.
    if (ReadFile(s.pipe.get(), s.buffer.data(), kChunk, &n, &s.overlapped)) {
      s.lines.feed(std::string_view(s.buffer.data(), n));
      continue;
    }
    const DWORD err = GetLastError();
    if (err == ERROR_IO_PENDING) {
      s.pending = true;
      return true;
    }
    // A broken pipe means every writer has closed its end, the normal end of output, so no error
    // is sent.
    if (err != ERROR_BROKEN_PIPE) sender.send(ChildError{error_text(std::string("cannot read the child's ") + s.name, err)});
    s.pipe.reset();
    return false;
  }
}

// A read that has completed (wait=false) or is to be waited for; false when the stream ended.
bool finish_read(Stream& s, bool wait, const ChildEventSender& sender) {
  DWORD n = 0;
  s.pending = false;
  if (GetOverlappedResult(s.pipe.get(), &s.overlapped, &n, wait ? TRUE : FALSE)) {
    s.lines.feed(std::string_view(s.buffer.data(), n));
    return true;
  }
  const DWORD err = GetLastError();
  // ERROR_OPERATION_ABORTED comes from a read cancelled during drain or the final cleanup and is
  // not reported either.
  if (err != ERROR_BROKEN_PIPE && err != ERROR_OPERATION_ABORTED) {
    sender.send(ChildError{error_text(std::string("cannot read the child's ") + s.name, err)});
  }
  s.pipe.reset();
  return false;
}

// Takes what is in the pipe right now and no more: a descendant that still holds the pipe open
// must not keep the child's end from being reported.
void drain(Stream& s, const ChildEventSender& sender) {
  if (s.pending) {
    CancelIoEx(s.pipe.get(), &s.overlapped);
    if (!finish_read(s, true, sender)) return;
  }
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(s.pipe.get(), nullptr, 0, nullptr, &available, nullptr) || available == 0) return;
    if (!start_read(s, sender)) return;
    if (s.pending && !finish_read(s, true, sender)) return;
  }
}

}  // namespace

void read_child_output(HANDLE process, Handle out, Handle err, const ChildEventSender& sender) {
  Stream streams[2] = {
      {std::move(out), Handle(CreateEventW(nullptr, TRUE, FALSE, nullptr)), {}, std::vector<char>(kChunk), false,
       LineSplitter([&](std::string l) { sender.send(ChildStdout{std::move(l)}); }), "standard output"},
      {std::move(err), Handle(CreateEventW(nullptr, TRUE, FALSE, nullptr)), {}, std::vector<char>(kChunk), false,
       LineSplitter([&](std::string l) { sender.send(ChildStderr{std::move(l)}); }), "standard error"},
  };
  for (auto& s : streams) {
    if (!s.event) {
      sender.send(ChildError{error_text(std::string("cannot watch the child's ") + s.name)});
      s.pipe.reset();
    } else {
      start_read(s, sender);
    }
  }
  bool exited = false;
  while (!exited) {
    HANDLE waits[3];
    // owners stays null in the slot after the live streams, so a wake on the process handle maps
    // to nullptr below. Example: with stdout ended, waits is {stderr event, process} and r = 1
    // means the child exited.
    Stream* owners[3] = {};
    DWORD n = 0;
    for (auto& s : streams) {
      if (!s.pipe) continue;
      owners[n] = &s;
      waits[n++] = s.event.get();
    }
    waits[n++] = process;
    const DWORD r = WaitForMultipleObjects(n, waits, FALSE, INFINITE);
    // WAIT_FAILED and any other code past the last handle stop the loop with an error.
    if (r >= WAIT_OBJECT_0 + n) {
      sender.send(ChildError{error_text("cannot wait for the child's output")});
      break;
    }
    Stream* s = owners[r - WAIT_OBJECT_0];
    if (s == nullptr) {
      exited = true;
    } else if (finish_read(*s, false, sender)) {
      start_read(*s, sender);
    }
  }
  for (auto& s : streams) {
    if (s.pipe) drain(s, sender);
    // A read still pending is cancelled and waited for, so the kernel no longer writes into the
    // stream's buffer once it is destroyed.
    if (s.pending) {
      CancelIoEx(s.pipe.get(), &s.overlapped);
      DWORD ignored = 0;
      GetOverlappedResult(s.pipe.get(), &s.overlapped, &ignored, TRUE);
    }
    s.pipe.reset();
    // Flushes the last line, which may lack a newline.
    s.lines.finish();
  }
}

}  // namespace shell::os
