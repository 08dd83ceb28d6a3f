#pragma once
// The program's Win32 window: made from the window configuration, hidden until shown, and
// holding the area the web view fills.

#include <windows.h>

#include <memory>
#include <string>

#include "shell/platform.hpp"
#include "windows/page_view.hpp"

namespace shell::os {

class WinPlatform;

class WinWindow final : public Window {
 public:
  static Result<std::shared_ptr<WinWindow>> create(WinPlatform& platform, const WindowConfig& config);
  ~WinWindow() override { destroy(); }

  std::string label() const override { return config_.label; }
  Result<void> show() override;
  Result<void> hide() override;
  Result<void> unminimize() override;
  Result<void> set_focus() override;
  bool is_shown() const override;
  void eval(std::string script) override;

  HWND hwnd() const { return hwnd_; }
  // The child window the web view goes into; it always fills the client area.
  HWND view_area() const { return view_area_; }
  void destroy() override;
  // The web view that fills the view area, following its size and visibility.
  void attach_view(std::unique_ptr<PageView> view);

  WinWindow(WinPlatform& platform, WindowConfig config) : platform_(platform), config_(std::move(config)) {}

 private:
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  void emit(WindowEventKind kind, bool* prevented = nullptr);

  WinPlatform& platform_;
  WindowConfig config_;
  HWND hwnd_ = nullptr;
  HWND view_area_ = nullptr;
  std::unique_ptr<PageView> view_;
};

}  // namespace shell::os
