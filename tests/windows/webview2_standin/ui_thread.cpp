/*
 * Runs jobs on the bound thread through a single message-only window. post appends a job to a
 * mutex-guarded queue and posts a wake message only when none is already pending. queue_proc takes
 * the whole batch under the lock and runs it unlocked, so a job that posts more work lands in the
 * next batch rather than deadlocking.
 */
#include "ui_thread.hpp"

#include <windows.h>

#include <deque>
#include <mutex>

namespace standin::ui {

namespace {

constexpr UINT kWake = WM_APP + 0x5723;

struct Queue {
  std::mutex mutex;
  std::deque<std::function<void()>> jobs;
  bool woken = false;
  DWORD thread = 0;
  HWND window = nullptr;
};

Queue& queue() {
  static Queue* q = new Queue;  // outlives every job posted while the process ends
  return *q;
}

LRESULT CALLBACK queue_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != kWake) return DefWindowProcW(hwnd, message, wparam, lparam);
  auto& q = queue();
  std::deque<std::function<void()>> jobs;
  {
    std::lock_guard lock(q.mutex);
    jobs.swap(q.jobs);
    // Clearing woken here lets the next post send a fresh wake message.
    q.woken = false;
  }
  for (auto& job : jobs) job();
  return 0;
}

}  // namespace

bool bind_current_thread() {
  auto& q = queue();
  std::lock_guard lock(q.mutex);
  // A repeat call from the bound thread succeeds; a call from any other thread fails.
  if (q.thread != 0) return q.thread == GetCurrentThreadId();
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = queue_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"webview2-standin-queue";
  RegisterClassExW(&wc);
  q.window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  if (q.window == nullptr) return false;
  q.thread = GetCurrentThreadId();
  return true;
}

bool on_ui_thread() {
  auto& q = queue();
  std::lock_guard lock(q.mutex);
  return q.thread != 0 && q.thread == GetCurrentThreadId();
}

void post(std::function<void()> job) {
  auto& q = queue();
  std::lock_guard lock(q.mutex);
  // Before any thread is bound there is no window, and the job is dropped.
  if (q.window == nullptr) return;
  q.jobs.push_back(std::move(job));
  // woken stays false if PostMessageW fails, so the next post tries again.
  if (!q.woken) q.woken = PostMessageW(q.window, kWake, 0, 0) != FALSE;
}

}  // namespace standin::ui
