#pragma once
// The version Windows really is: GetVersionEx and the version helpers answer only what the
// executable's manifest allows them to, RtlGetVersion what the system is.

#include <windows.h>

namespace shell::os {

inline bool real_version(OSVERSIONINFOW& info) {
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  info = {};
  info.dwOSVersionInfoSize = sizeof(info);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return false;
  auto get = reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
  return get != nullptr && get(&info) == 0;
}

}  // namespace shell::os
