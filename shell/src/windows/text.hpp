#pragma once
// UTF-8 (the rest of the program) to UTF-16 (the Windows API) and back, and the text of a
// Windows error code.

#include <windows.h>

#include <span>
#include <string>
#include <string_view>

namespace shell::os {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);
// "<what>: <system message> (<code>)".
std::string error_text(std::string_view what, DWORD code = GetLastError());

// One argument quoted so that CommandLineToArgvW and the C runtime read it back unchanged.
std::wstring quote_argument(std::wstring_view arg);
// UTF-8 arguments, each quoted so, one space apart.
std::wstring join_arguments(std::span<const std::string> args);

}  // namespace shell::os
