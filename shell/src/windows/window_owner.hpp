#pragma once
// The object a window was made for, given as CreateWindowExW's last argument: kept in the
// window's user data from WM_NCCREATE on, so that each later message reaches it. Null for the
// few messages before WM_NCCREATE, which go to DefWindowProcW.

#include <windows.h>

#include <string>

namespace shell::os {

template <class T>
T* window_owner(HWND hwnd, UINT message, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* owner = static_cast<T*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
    return owner;
  }
  return reinterpret_cast<T*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

// A window of a plain class of its own, made for `owner`: the hidden windows that only receive
// messages (the platform's, the tray's). The class is registered by the first call.
inline HWND make_owned_window(HINSTANCE instance, const std::wstring& class_name, WNDPROC proc, DWORD style,
                              HWND parent, void* owner) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = proc;
  wc.hInstance = instance;
  wc.lpszClassName = class_name.c_str();
  RegisterClassExW(&wc);
  return CreateWindowExW(0, class_name.c_str(), L"", style, 0, 0, 0, 0, parent, nullptr, instance, owner);
}

}  // namespace shell::os
