#pragma once
// The object a window was made for, given as CreateWindowExW's last argument: kept in the
// window's user data from WM_NCCREATE on, so that each later message reaches it. Null for the
// few messages before WM_NCCREATE, which go to DefWindowProcW.

#include <windows.h>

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

}  // namespace shell::os
