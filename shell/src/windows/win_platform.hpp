#pragma once
// The Windows platform: the loop on the user-interface thread, a message-only window that runs
// posted jobs and receives a second copy's arguments, a hidden top-level window for what only
// top-level windows are told (the session ending, an installer's WM_CLOSE), the main window and
// the tray.

#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell/platform.hpp"

namespace shell::os {

class WinWindow;
class WebViewEngine;

class WinPlatform : public Platform {
 public:
  WinPlatform(const AppConfig& config, const Result<std::filesystem::path>& executable);
  ~WinPlatform() override;

  // Loads the web view and checks its runtime: without them the program cannot show its page.
  Result<void> open_display() override;
  Result<void> self_check() override;
  Result<InstanceRole> claim_single_instance(const std::vector<std::string>& args) override;
  void post(std::function<void()> fn) override;
  bool on_ui_thread() const override { return GetCurrentThreadId() == ui_thread_; }

  Result<std::shared_ptr<MenuItem>> create_menu_item(const std::string& id, const std::string& text,
                                                     bool enabled) override;
  Result<std::shared_ptr<Menu>> create_menu(std::vector<std::shared_ptr<MenuItem>> items) override;
  Result<std::shared_ptr<TrayIcon>> create_tray(TraySpec spec, TrayCallbacks callbacks) override;

  HINSTANCE instance() const { return instance_; }
  // Names of window classes and kernel objects, made from the application id.
  const std::wstring& object_prefix() const { return class_prefix_; }

 protected:
  void run_loop() override;
  void quit_loop() override;
  Result<std::shared_ptr<Window>> make_window(const WindowConfig& config) override;
  void release() override;
  Result<std::filesystem::path> user_cache_folder() override;
  void write_log(std::string_view line) override;

 private:
  static LRESULT CALLBACK dispatcher_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK host_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  static BOOL WINAPI on_console_event(DWORD event);
  LRESULT on_copy_data(const COPYDATASTRUCT& data);
  // Runs the jobs posted so far; later ones come with their own wake-up.
  void run_posted();

  HINSTANCE instance_;
  DWORD ui_thread_;
  std::wstring class_prefix_;
  HWND dispatcher_ = nullptr;
  HWND host_ = nullptr;
  HANDLE instance_mutex_ = nullptr;
  // Jobs for the user-interface thread. Any program on the desktop can post to our windows, so
  // the message that wakes the thread carries nothing: the jobs stay in this process.
  std::mutex posted_mutex_;
  std::deque<std::function<void()>> posted_;
  std::shared_ptr<WebViewEngine> web_view_;
};

}  // namespace shell::os
