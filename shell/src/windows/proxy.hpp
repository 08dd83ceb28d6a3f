#pragma once
// How a WinHTTP session reaches the internet. Windows 8.1 and later resolve the proxy
// themselves, per user and per network, with WPAD and PAC scripts
// (WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY). Before that, WinHTTP's default is only the machine-wide
// setting, which shops behind a proxy rarely have: the user's Internet settings are read here
// instead, with detection and the PAC script run for the address when they ask for it.

#include <windows.h>
#include <winhttp.h>

#include <string>

namespace shell::os {

// An open WinHTTP session for `url` (`flags`: WinHttpOpen's), or null with GetLastError() set.
HINTERNET open_session(const std::wstring& user_agent, const std::wstring& url, DWORD flags);

}  // namespace shell::os
