/*
 * Turns UTF-8 into UTF-16 strings in task memory for out-parameters, and writes log lines to
 * standard error.
 */
#include "text.hpp"

#include <objbase.h>

#include <cstring>

namespace standin::text {

HRESULT give(std::string_view utf8, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  const std::wstring wide = widen(utf8);
  // Counts the terminator: "ab" becomes 3 wide characters, which is 6 bytes.
  const size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (*out == nullptr) return E_OUTOFMEMORY;
  std::memcpy(*out, wide.c_str(), bytes);
  return S_OK;
}

void log(const std::string& line) {
  const std::string text = line + "\r\n";
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  // With no standard error handle, the line is dropped without error.
  if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(err, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace standin::text
