#include "windows/win_platform.hpp"

#include <shlobj.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "page_policy.hpp"
#include "shell/json.hpp"
#include "windows/instance_texts.hpp"
#include "windows/page_view.hpp"
#include "windows/process_table.hpp"
#include "windows/text.hpp"
#include "windows/tray.hpp"
#include "windows/win_window.hpp"
#include "windows/window_owner.hpp"

namespace shell::os {

namespace {

// Wakes the user-interface thread to run posted jobs; its parameters mean nothing.
constexpr UINT kRunPosted = WM_APP + 1;
// Tags a second copy's WM_COPYDATA, so that other data sent to the window is ignored.
constexpr ULONG_PTR kHandoverTag = 0x4f53484f;
constexpr auto kHandoverPatience = std::chrono::seconds(10);

// The console control handler has no context argument; there is one platform per process.
std::atomic<WinPlatform*> g_console_target{nullptr};

std::wstring object_name(const std::string& identifier) {
  std::wstring name = widen(identifier);
  for (auto& c : name) {
    if (c == L'\\') c = L'_';
  }
  return name;
}

// The first copy's window, if there is one: any program can make a window with our class and
// name, so only one whose process runs our executable for our user counts.
HWND first_copy(const std::wstring& class_name, const std::wstring& title, DWORD& pid) {
  HWND window = nullptr;
  while ((window = FindWindowExW(HWND_MESSAGE, window, class_name.c_str(), title.c_str())) != nullptr) {
    pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != 0 && pid != GetCurrentProcessId() && runs_this_program(pid)) return window;
  }
  return nullptr;
}

Result<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
  wchar_t* path = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &path);
  if (FAILED(hr)) {
    CoTaskMemFree(path);
    return make_error(error_text("unable to find the local application data folder", static_cast<DWORD>(hr)));
  }
  std::filesystem::path out(path);
  CoTaskMemFree(path);
  return out;
}

}  // namespace

WinPlatform::WinPlatform(const AppConfig& config, const Result<std::filesystem::path>& executable)
    : Platform(config, executable), instance_(GetModuleHandleW(nullptr)), ui_thread_(GetCurrentThreadId()) {
  class_prefix_ = object_name(config.identifier);
  dispatcher_ = make_owned_window(instance_, class_prefix_ + L".instance", dispatcher_proc, 0, HWND_MESSAGE, this);
  host_ = make_owned_window(instance_, class_prefix_ + L".host", host_proc, 0, nullptr, this);
}

WinPlatform::~WinPlatform() {
  close();
  if (host_) DestroyWindow(host_);
  if (dispatcher_) DestroyWindow(dispatcher_);
  if (instance_mutex_) CloseHandle(instance_mutex_);
  WinPlatform* self = this;
  g_console_target.compare_exchange_strong(self, nullptr);
}

Result<InstanceRole> WinPlatform::claim_single_instance(const std::vector<std::string>& args) {
  if (!dispatcher_) return make_error(error_text(instance_text::kNoWindow));
  const std::wstring name = L"Local\\" + class_prefix_;
  std::error_code ec;
  const auto cwd = std::filesystem::current_path(ec);
  const std::string payload = Json{{"args", args}, {"cwd", ec ? std::string() : narrow(cwd.wstring())}}.dump();
  COPYDATASTRUCT data{kHandoverTag, static_cast<DWORD>(payload.size()), const_cast<char*>(payload.data())};
  // The first copy may hold the mutex a moment before its window has its name, or be ending (a
  // restart): ask again until one of the two works out.
  const auto deadline = std::chrono::steady_clock::now() + kHandoverPatience;
  do {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    if (!mutex) return make_error(error_text(instance_text::kNoMutex));
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      instance_mutex_ = mutex;
      // Only the first copy's window carries the name a second copy looks for.
      SetWindowTextW(dispatcher_, class_prefix_.c_str());
      return InstanceRole::Primary;
    }
    CloseHandle(mutex);  // held, it would keep the name alive after the first copy has ended
    DWORD first_pid = 0;
    HWND first = first_copy(class_prefix_ + L".instance", class_prefix_, first_pid);
    // The running copy is to bring its window to the front, which Windows allows only when asked.
    if (first) AllowSetForegroundWindow(first_pid);
    DWORD_PTR answer = 0;
    if (first && SendMessageTimeoutW(first, WM_COPYDATA, reinterpret_cast<WPARAM>(dispatcher_),
                                     reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, 5000, &answer) &&
        answer == TRUE) {
      return InstanceRole::HandedOver;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < deadline);
  return make_error(instance_text::kNoAnswer);
}

LRESULT WinPlatform::on_copy_data(const COPYDATASTRUCT& data) {
  if (data.dwData != kHandoverTag || data.lpData == nullptr) return FALSE;
  const std::string text(static_cast<const char*>(data.lpData), data.cbData);
  const Json parsed = Json::parse(text, nullptr, false);
  if (!parsed.is_object() || !parsed.contains("args") || !parsed["args"].is_array() || !parsed.contains("cwd") ||
      !parsed["cwd"].is_string()) {
    return FALSE;
  }
  std::vector<std::string> args;
  for (const auto& a : parsed["args"]) {
    if (!a.is_string()) return FALSE;
    args.push_back(a.get<std::string>());
  }
  // The sender waits on this message: let it go before the program reacts.
  post([this, args = std::move(args), cwd = parsed["cwd"].get<std::string>()]() mutable {
    deliver_handover(std::move(args), std::move(cwd));
  });
  return TRUE;
}

LRESULT CALLBACK WinPlatform::dispatcher_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = window_owner<WinPlatform>(hwnd, message, lparam);
  if (message == kRunPosted) {
    if (self != nullptr) self->run_posted();
    return 0;
  }
  if (message == WM_COPYDATA && self != nullptr && lparam != 0) {
    return self->on_copy_data(*reinterpret_cast<const COPYDATASTRUCT*>(lparam));
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT CALLBACK WinPlatform::host_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = window_owner<WinPlatform>(hwnd, message, lparam);
  if (self == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
  switch (message) {
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_CLOSE:
      // How an installer asks a running copy to end: as "Salir" does, bridge included. Left to
      // the default, the window would be destroyed and the program run on without it.
      self->request_exit(0);
      return 0;
    case WM_ENDSESSION:
      // Once this returns the process may be ended at any moment: stop the bridge now.
      if (wparam == TRUE && self->loop_running()) self->exit_now(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// Ctrl+C, Ctrl+Break, closing the console, logoff and shutdown. Runs on a thread of its own;
// for the last three the process ends when this returns, so it waits for the exit to be handled.
BOOL WINAPI WinPlatform::on_console_event(DWORD event) {
  WinPlatform* self = g_console_target.load();
  if (self == nullptr || !self->request_exit(0)) return FALSE;
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    while (self->loop_running() && std::chrono::steady_clock::now() < deadline) Sleep(20);
  }
  return TRUE;
}

void WinPlatform::run_loop() {
  g_console_target = this;
  SetConsoleCtrlHandler(on_console_event, TRUE);
  post([this]() { deliver_ready(); });
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  SetConsoleCtrlHandler(on_console_event, FALSE);
  g_console_target = nullptr;
  std::deque<std::function<void()>> unrun;  // jobs that came too late to run may hold handles
  {
    std::lock_guard lock(posted_mutex_);
    unrun.swap(posted_);
  }
  unrun.clear();
}

void WinPlatform::release() {
  // The web view's environment goes back before the process ends, not whenever the last handle
  // to the application happens to be dropped.
  web_view_.reset();
}

void WinPlatform::quit_loop() { PostQuitMessage(0); }

void WinPlatform::post(std::function<void()> fn) {
  if (!dispatcher_) return;
  std::lock_guard lock(posted_mutex_);
  posted_.push_back(std::move(fn));
  // One wake-up per job; a job whose wake-up cannot be posted (a full queue) is dropped, never left waiting.
  if (!PostMessageW(dispatcher_, kRunPosted, 0, 0)) posted_.pop_back();
}

void WinPlatform::run_posted() {
  std::function<void()> job;
  {
    std::lock_guard lock(posted_mutex_);
    if (posted_.empty()) return;  // a wake-up from elsewhere, or one whose job already ran
    job = std::move(posted_.front());
    posted_.pop_front();
  }
  job();
}

Result<void> WinPlatform::self_check() { return check_web_view_loader(*this); }

Result<void> WinPlatform::open_display() {
  auto engine = open_web_view(*this);
  if (!engine) return engine.error();
  web_view_ = std::move(engine.value());
  return {};
}

Result<std::shared_ptr<Window>> WinPlatform::make_window(const WindowConfig& config) {
  auto window = WinWindow::create(*this, config);
  if (!window) return window.error();
  if (web_view_) {
    window.value()->attach_view(web_view_->create_view(window.value()->view_area(), config.label,
                                                       start_url(this->config(), config)));
  }
  return std::shared_ptr<Window>(window.value());
}

Result<std::shared_ptr<MenuItem>> WinPlatform::create_menu_item(const std::string& id, const std::string& text,
                                                                bool enabled) {
  return std::shared_ptr<MenuItem>(std::make_shared<WinMenuItem>(id, text, enabled));
}

Result<std::shared_ptr<Menu>> WinPlatform::create_menu(std::vector<std::shared_ptr<MenuItem>> items) {
  for (const auto& item : items) {
    if (!std::dynamic_pointer_cast<WinMenuItem>(item)) return make_error("a menu item of another platform");
  }
  auto menu = std::make_shared<Menu>();
  menu->items = std::move(items);
  return menu;
}

Result<std::shared_ptr<TrayIcon>> WinPlatform::create_tray(TraySpec spec, TrayCallbacks callbacks) {
  return WinTray::create(*this, std::move(spec), std::move(callbacks));
}

Result<std::filesystem::path> WinPlatform::user_cache_folder() { return known_folder(FOLDERID_LocalAppData); }

// A windowed program's standard error usually goes nowhere: the recent log is what is left.
void WinPlatform::write_log(std::string_view line) {
  std::string text(line);
  text += "\r\n";
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
  // One write per line so that lines from several threads never interleave.
  DWORD written = 0;
  WriteFile(err, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace shell::os
