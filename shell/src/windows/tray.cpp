#include "windows/tray.hpp"

#include <windowsx.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "windows/resources.hpp"
#include "windows/text.hpp"
#include "windows/win_platform.hpp"
#include "windows/window_owner.hpp"

namespace shell::os {

namespace {

constexpr UINT kIconId = 1;
constexpr UINT_PTR kRetryTimer = 1;

namespace texts {
constexpr const char* kTrayWaiting = "the tray icon waits for the taskbar, trying again: ";
constexpr const char* kTrayAdded = "the tray icon is in the taskbar now";
}  // namespace texts
constexpr std::size_t kTipLimit = sizeof(NOTIFYICONDATAW::szTip) / sizeof(wchar_t) - 1;

// A 32-bit icon from straight-alpha RGBA, for a program without an icon resource.
HICON icon_from_image(const Image& image) {
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4) {
    return nullptr;
  }
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof(header);
  header.bV5Width = image.width;
  header.bV5Height = -image.height;  // rows top to bottom
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC dc = GetDC(nullptr);
  HBITMAP color = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, dc);
  if (!color) return nullptr;
  auto* out = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
    out[i] = image.rgba[i + 2];
    out[i + 1] = image.rgba[i + 1];
    out[i + 2] = image.rgba[i];
    out[i + 3] = image.rgba[i + 3];
  }
  // All zero: the alpha channel alone decides what shows (an unset mask is undefined).
  const std::vector<std::uint8_t> mask_bits(static_cast<std::size_t>((image.width + 15) / 16 * 2) *
                                            static_cast<std::size_t>(image.height));
  HBITMAP mask = CreateBitmap(image.width, image.height, 1, 1, mask_bits.data());
  ICONINFO info{TRUE, 0, 0, mask, color};
  HICON icon = CreateIconIndirect(&info);
  DeleteObject(mask);
  DeleteObject(color);
  return icon;
}

// At most `limit` UTF-16 units, never half of a surrogate pair.
std::wstring cut_text(const std::string& text, std::size_t limit) {
  std::wstring wide = widen(text);
  if (wide.size() <= limit) return wide;
  std::size_t n = limit;
  if (n > 0 && wide[n - 1] >= 0xD800 && wide[n - 1] <= 0xDBFF) --n;
  wide.resize(n);
  return wide;
}

template <std::size_t N>
void copy_text(wchar_t (&to)[N], const std::wstring& text) {
  const std::size_t n = std::min(text.size(), N - 1);
  text.copy(to, n);
  to[n] = L'\0';
}

template <std::size_t N>
void copy_text(wchar_t (&to)[N], const std::string& text) {
  copy_text(to, cut_text(text, N - 1));
}

}  // namespace

// The tray exists once its window and picture do. The taskbar may not be there yet (a program
// started at login can be faster than Explorer): the icon is added when it is, and the program
// goes on meanwhile, its bridge included.
Result<std::shared_ptr<TrayIcon>> WinTray::create(WinPlatform& platform, TraySpec spec, TrayCallbacks callbacks) {
  auto tray = std::make_shared<WinTray>(platform, std::move(spec), std::move(callbacks));
  if (!tray->hwnd_) return make_error(error_text("unable to create the tray's window"));
  if (!tray->icon_) return make_error("no icon for the tray");
  tray->add_or_retry();
  return std::shared_ptr<TrayIcon>(tray);
}

WinTray::WinTray(WinPlatform& platform, TraySpec spec, TrayCallbacks callbacks)
    : platform_(platform), spec_(std::move(spec)), callbacks_(std::move(callbacks)) {
  icon_ = static_cast<HICON>(LoadImageW(platform.instance(), MAKEINTRESOURCEW(kAppIconId), IMAGE_ICON,
                                        GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
  if (!icon_) {
    icon_ = icon_from_image(spec_.icon);
  }
  own_icon_ = icon_ != nullptr;
  tooltip_ = cut_text(platform.config().product_name, kTipLimit);
  // Explorer tells top-level windows, not message-only ones, that it has restarted.
  taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
  const std::wstring class_name = platform.object_prefix() + L".tray";
  hwnd_ = make_owned_window(platform.instance(), class_name, window_proc, WS_POPUP, nullptr, this);
}

WinTray::~WinTray() {
  if (hwnd_) {
    NOTIFYICONDATAW data = icon_data();
    Shell_NotifyIconW(NIM_DELETE, &data);
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
  if (icon_ && own_icon_) DestroyIcon(icon_);
}

NOTIFYICONDATAW WinTray::icon_data() const {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = hwnd_;
  data.uID = kIconId;
  return data;
}

Result<void> WinTray::add_icon() {
  NOTIFYICONDATAW data = icon_data();
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
  data.uCallbackMessage = kCallbackMessage;
  data.hIcon = icon_;
  copy_text(data.szTip, tooltip_);
  if (!Shell_NotifyIconW(NIM_ADD, &data)) return make_error("unable to add the tray icon");
  data.uVersion = NOTIFYICON_VERSION_4;
  if (!Shell_NotifyIconW(NIM_SETVERSION, &data)) {
    // Without version 4 its clicks would read differently: all again at the next try.
    Shell_NotifyIconW(NIM_DELETE, &data);
    return make_error("unable to set the tray icon's version");
  }
  return {};
}

void WinTray::add_or_retry() {
  constexpr UINT kFirstPauseMs = 1000;
  constexpr UINT kLongestPauseMs = 30000;
  auto added = add_icon();
  shown_ = added.ok();
  if (shown_) {
    if (retry_ms_ != 0) platform_.log(platform_.config().log_prefix + texts::kTrayAdded);
    KillTimer(hwnd_, kRetryTimer);
    retry_ms_ = 0;
    return;
  }
  if (retry_ms_ == 0) {
    platform_.log(platform_.config().log_prefix + texts::kTrayWaiting + added.error().message);
    retry_ms_ = kFirstPauseMs;
  } else {
    retry_ms_ = std::min(retry_ms_ * 2, kLongestPauseMs);
  }
  SetTimer(hwnd_, kRetryTimer, retry_ms_, nullptr);
}

Result<void> WinTray::set_icon(const Image& icon) {
  HICON made = icon_from_image(icon);
  if (!made) return make_error("unable to make an icon from the picture");
  // Kept even when Explorer refuses it now: the page tells each change once, and the icon is
  // added again with it when the taskbar comes back.
  if (icon_ && own_icon_) DestroyIcon(icon_);
  icon_ = made;
  own_icon_ = true;
  NOTIFYICONDATAW data = icon_data();
  data.uFlags = NIF_ICON;
  data.hIcon = made;
  if (!Shell_NotifyIconW(NIM_MODIFY, &data)) return make_error("unable to change the tray icon");
  return {};
}

Result<void> WinTray::set_tooltip(const std::string& text) {
  NOTIFYICONDATAW data = icon_data();
  // Version 4 shows the standard tooltip only when asked to.
  data.uFlags = NIF_TIP | NIF_SHOWTIP;
  tooltip_ = cut_text(text, kTipLimit);  // kept when refused, as the picture is
  copy_text(data.szTip, tooltip_);
  if (!Shell_NotifyIconW(NIM_MODIFY, &data)) return make_error("unable to change the tray tooltip");
  return {};
}

Result<void> WinTray::notify(const std::string& title, const std::string& body) {
  // An empty text is how a balloon is taken down: it would show nothing and still succeed.
  if (body.empty()) return make_error("a notification needs a body");
  NOTIFYICONDATAW data = icon_data();
  data.uFlags = NIF_INFO;
  copy_text(data.szInfoTitle, title);
  copy_text(data.szInfo, body);
  data.dwInfoFlags = NIIF_USER;
  data.hBalloonIcon = icon_;
  if (!Shell_NotifyIconW(NIM_MODIFY, &data)) return make_error("unable to show the notification");
  return {};
}

std::string WinTray::shown_by() const { return shown_ ? "Shell_NotifyIcon" : std::string(); }

HMENU WinTray::build_menu() const {
  HMENU menu = CreatePopupMenu();
  UINT command = 1;
  for (const auto& item : spec_.menu ? spec_.menu->items : std::vector<std::shared_ptr<MenuItem>>{}) {
    const std::wstring text = widen(item->text());
    AppendMenuW(menu, MF_STRING | (item->enabled() ? MF_ENABLED : MF_GRAYED), command++, text.c_str());
  }
  return menu;
}

void WinTray::show_menu(POINT at) {
  HMENU menu = build_menu();
  // Without the foreground the menu would not close when the user clicks elsewhere.
  SetForegroundWindow(hwnd_);
  const UINT flags = TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY |
                     (GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN);
  const auto command = static_cast<UINT>(TrackPopupMenuEx(menu, flags, at.x, at.y, hwnd_, nullptr));
  PostMessageW(hwnd_, WM_NULL, 0, 0);
  DestroyMenu(menu);
  if (command != 0) choose(command);
}

void WinTray::choose(UINT command) {
  if (!spec_.menu || command == 0 || command > spec_.menu->items.size()) return;
  const auto& item = spec_.menu->items[command - 1];
  if (item->enabled() && callbacks_.on_menu_event) callbacks_.on_menu_event(item->id());
}

LRESULT CALLBACK WinTray::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = window_owner<WinTray>(hwnd, message, lparam);
  if (self == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
  if (message == WM_NCCREATE) self->hwnd_ = hwnd;  // messages come before CreateWindowExW returns
  return self->handle(message, wparam, lparam);
}

LRESULT WinTray::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == taskbar_created_ && taskbar_created_ != 0) {
    // Explorer has (re)started: its taskbar has no icon of ours, whatever we had before.
    shown_ = false;
    add_or_retry();
    return 0;
  }
  if (message == WM_TIMER && wparam == kRetryTimer) {
    KillTimer(hwnd_, kRetryTimer);
    if (!shown_) add_or_retry();
    return 0;
  }
  if (message != kCallbackMessage) return DefWindowProcW(hwnd_, message, wparam, lparam);
  // Version 4: the event in the low word, the anchor point in wparam. A right click also sends
  // WM_RBUTTONUP; only WM_CONTEXTMENU opens the menu, so it opens once.
  const POINT at{GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam)};
  switch (LOWORD(lparam)) {
    case WM_CONTEXTMENU:
      show_menu(at);
      break;
    case WM_LBUTTONUP:
    case NIN_KEYSELECT:
      if (spec_.menu_on_left_click) {
        show_menu(at);
      } else if (callbacks_.on_tray_event) {
        callbacks_.on_tray_event(TrayIconEvent{TrayEventKind::Click, MouseButton::Left, ButtonState::Up});
      }
      break;
    case NIN_BALLOONUSERCLICK:
      if (callbacks_.on_notification_click) callbacks_.on_notification_click();
      break;
    case WM_LBUTTONDBLCLK:
      if (callbacks_.on_tray_event) {
        callbacks_.on_tray_event(TrayIconEvent{TrayEventKind::DoubleClick, MouseButton::Left, ButtonState::Up});
      }
      break;
    default:
      break;
  }
  return 0;
}

}  // namespace shell::os
