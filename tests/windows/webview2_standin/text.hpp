#pragma once
// The program's UTF-8 and UTF-16, strings in task memory for out-parameters, and the stand-in's
// log line.

#include <windows.h>

#include <string>
#include <string_view>

#include "windows/text.hpp"

namespace standin::text {

using shell::os::narrow;
using shell::os::widen;
inline std::string narrow(LPCWSTR text) { return text ? narrow(std::wstring_view(text)) : std::string(); }

// A fresh copy for an out-parameter the caller frees with CoTaskMemFree.
HRESULT give(std::string_view utf8, LPWSTR* out);

// One line on standard error.
void log(const std::string& line);

}  // namespace standin::text
