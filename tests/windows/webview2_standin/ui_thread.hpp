#pragma once
// The user-interface thread WebView2 is bound to: the thread that made the first environment.
// Completions and events reach it through its message loop, never inside the call that started
// them, and calls from any other thread fail with RPC_E_WRONG_THREAD.

#include <functional>

namespace standin::ui {

// Binds the calling thread; false when another thread is bound already.
bool bind_current_thread();
bool on_ui_thread();
// Queues `job` for the bound thread's message loop; any thread.
void post(std::function<void()> job);

}  // namespace standin::ui
