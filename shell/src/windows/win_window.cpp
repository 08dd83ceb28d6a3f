/*
 * Makes the program's top-level windows: create registers one class shared by every window, works
 * out the outer size from a client size given in 96-dpi units, centers the window on the work area
 * if asked, and adds a STATIC child that fills the client area and holds the page view.
 * window_proc routes each message to handle, which keeps that child and the view in step with
 * size, visibility, focus and moves, applies the size limits at the window's current DPI, and
 * turns WM_CLOSE into a CloseRequested event that can be prevented. destroy drops the view before
 * the window it lives in.
 */
#include "windows/win_window.hpp"

#include "windows/resources.hpp"
#include "windows/text.hpp"
#include "windows/win_platform.hpp"
#include "windows/window_owner.hpp"

namespace shell::os {

namespace {

// MulDiv rounds to the nearest whole pixel: 800 at 144 dpi gives 1200, and at 96 dpi values stay
// as they are.
int scaled(int value, UINT dpi) { return MulDiv(value, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI); }

// Without decorations the window is a bare popup; a window that may not be resized loses its
// sizing border and maximize box. WS_CLIPCHILDREN keeps the window from painting over the view
// area.
DWORD style_for(const WindowConfig& config) {
  DWORD style = config.decorations ? WS_OVERLAPPEDWINDOW : WS_POPUP;
  if (!config.resizable) style &= ~static_cast<DWORD>(WS_THICKFRAME | WS_MAXIMIZEBOX);
  return style | WS_CLIPCHILDREN;
}

// The outer size for a client area of `size` (in 96-dpi units) at `dpi`.
SIZE outer_size(Size size, DWORD style, UINT dpi) {
  RECT r{0, 0, scaled(size.width, dpi), scaled(size.height, dpi)};
  // No menu and no extended style, matching the creation call below, so the client area comes out
  // at exactly the scaled size.
  AdjustWindowRectExForDpi(&r, style, FALSE, 0, dpi);
  return {r.right - r.left, r.bottom - r.top};
}

}  // namespace

Result<std::shared_ptr<WinWindow>> WinWindow::create(WinPlatform& platform, const WindowConfig& config) {
  // The object exists before its window, so its pointer can go to CreateWindowExW as the creation
  // parameter.
  auto window = std::make_shared<WinWindow>(platform, config);
  const std::wstring class_name = platform.object_prefix() + L".window";
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = window_proc;
  wc.hInstance = platform.instance();
  wc.lpszClassName = class_name.c_str();
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.hIcon = static_cast<HICON>(LoadImageW(platform.instance(), MAKEINTRESOURCEW(kAppIconId), IMAGE_ICON, 0, 0,
                                           LR_DEFAULTSIZE | LR_SHARED));
  wc.hIconSm = static_cast<HICON>(LoadImageW(platform.instance(), MAKEINTRESOURCEW(kAppIconId), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                             LR_SHARED));
  // Every window uses the same class name, so from the second window on registration fails with
  // ERROR_CLASS_ALREADY_EXISTS, which is accepted.
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return make_error(error_text("unable to register the window class"));
  }
  const DWORD style = style_for(config);
  // The window is not yet on a monitor, so the system DPI is used; WM_DPICHANGED corrects the size
  // later.
  const UINT dpi = GetDpiForSystem();
  const SIZE outer = outer_size(config.size, style, dpi);
  int x = CW_USEDEFAULT;
  int y = CW_USEDEFAULT;
  if (config.center) {
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // A work area from 0 to 1920 and an outer width of 1000 give x = 460; a window wider than the
    // work area gets a position left of its edge.
    x = work.left + (work.right - work.left - outer.cx) / 2;
    y = work.top + (work.bottom - work.top - outer.cy) / 2;
  }
  window->hwnd_ = CreateWindowExW(0, class_name.c_str(), widen(config.title).c_str(), style, x, y, outer.cx,
                                  outer.cy, nullptr, nullptr, platform.instance(), window.get());
  if (!window->hwnd_) return make_error(error_text("unable to create the window " + config.label));
  // Created after the window, so the WM_SIZE sent during creation finds view_area_ null and skips
  // it; the MoveWindow below then sizes the child.
  window->view_area_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 0, 0,
                                       window->hwnd_, nullptr, platform.instance(), nullptr);
  RECT client{};
  GetClientRect(window->hwnd_, &client);
  MoveWindow(window->view_area_, 0, 0, client.right, client.bottom, FALSE);
  // Shown only after the view area exists; the result is ignored because hwnd_ is known to be set
  // here.
  if (config.visible) (void)window->show();
  return window;
}

void WinWindow::attach_view(std::unique_ptr<PageView> view) {
  view_ = std::move(view);
  // The area already has its final size, so the view is fitted at once.
  if (view_) view_->fit();
}

void WinWindow::eval(std::string script) {
  if (view_) view_->eval(script);
}

void WinWindow::destroy() {
  // The view goes first, so its controller closes while its parent window still exists.
  view_.reset();
  if (!hwnd_) return;
  HWND hwnd = hwnd_;
  // With hwnd_ cleared, a second destroy returns at once and show, hide, unminimize and set_focus
  // report the window as gone.
  hwnd_ = nullptr;
  view_area_ = nullptr;
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
  DestroyWindow(hwnd);
}

Result<void> WinWindow::show() {
  if (!hwnd_) return make_error("the window " + config_.label + " is gone");
  ShowWindow(hwnd_, IsIconic(hwnd_) ? SW_RESTORE : SW_SHOW);
  return {};
}

Result<void> WinWindow::hide() {
  if (!hwnd_) return make_error("the window " + config_.label + " is gone");
  ShowWindow(hwnd_, SW_HIDE);
  return {};
}

Result<void> WinWindow::unminimize() {
  if (!hwnd_) return make_error("the window " + config_.label + " is gone");
  if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
  return {};
}

// A minimized window counts as not shown, even though it is still visible.
bool WinWindow::is_shown() const { return hwnd_ && IsWindowVisible(hwnd_) && !IsIconic(hwnd_); }

Result<void> WinWindow::set_focus() {
  if (!hwnd_) return make_error("the window " + config_.label + " is gone");
  // Windows may refuse the foreground to a program the user is not using; the taskbar then
  // flashes it, which is all that can be done.
  SetForegroundWindow(hwnd_);
  SetFocus(hwnd_);
  return {};
}

void WinWindow::emit(WindowEventKind kind, bool* prevented) {
  WindowEvent event;
  event.kind = kind;
  platform_.deliver_window_event(config_.label, event);
  // close_prevented is read only after delivery and handed back only to callers that pass a place
  // for it.
  if (prevented != nullptr) *prevented = event.close_prevented;
}

LRESULT CALLBACK WinWindow::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = window_owner<WinWindow>(hwnd, message, lparam);
  if (self == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
  // handle works through hwnd_, and messages arrive before CreateWindowExW has returned the
  // handle.
  if (message == WM_NCCREATE) self->hwnd_ = hwnd;  // messages come before CreateWindowExW returns
  return self->handle(message, wparam, lparam);
}

LRESULT WinWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CLOSE: {
      bool prevented = false;
      emit(WindowEventKind::CloseRequested, &prevented);
      // Returning 0 keeps DefWindowProcW from destroying the window as well, which is what lets a
      // handler keep it open.
      if (!prevented) destroy();
      return 0;
    }
    case WM_SHOWWINDOW:
      // A hidden window's view draws nothing.
      if (view_) view_->set_visible(wparam != 0);
      emit(wparam ? WindowEventKind::Shown : WindowEventKind::Hidden);
      // break rather than return, so the default handling still runs.
      break;
    case WM_SETFOCUS:
      if (view_) view_->focus();
      emit(WindowEventKind::Focused);
      break;
    case WM_MOVE:
      if (view_) view_->parent_moved();
      break;
    case WM_SIZE:
      // The area is resized before fit, because fit reads the area's client rectangle.
      if (view_area_) MoveWindow(view_area_, 0, 0, LOWORD(lparam), HIWORD(lparam), TRUE);
      if (view_) {
        // A minimized window hides the view; on a restore the view follows the window's real
        // visibility instead of simply turning on.
        if (wparam == SIZE_MINIMIZED) {
          view_->set_visible(false);
        } else {
          view_->fit();
          view_->set_visible(IsWindowVisible(hwnd_) != FALSE);
        }
      }
      return 0;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      const UINT dpi = GetDpiForWindow(hwnd_);
      const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE));
      if (config_.min_size) {
        // Limits are client sizes in 96-dpi units, turned into outer sizes with the current style
        // and DPI: a minimum of 400 by 300 at 192 dpi becomes an 800 by 600 client area plus the
        // frame.
        const SIZE s = outer_size(*config_.min_size, style, dpi);
        info->ptMinTrackSize = {s.cx, s.cy};
      }
      if (config_.max_size) {
        const SIZE s = outer_size(*config_.max_size, style, dpi);
        info->ptMaxTrackSize = {s.cx, s.cy};
      }
      return 0;
    }
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      // The rectangle Windows suggests is taken as it is; the WM_SIZE that follows refits the
      // view.
      SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd_, message, wparam, lparam);
}

}  // namespace shell::os
