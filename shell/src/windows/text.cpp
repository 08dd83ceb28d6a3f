/*
 * Converts text between UTF-8 and UTF-16 with the Windows code-page calls, turns error codes into
 * text, and quotes arguments so that a command line splits back into them; join_arguments widens
 * and quotes each argument in turn.
 */
#include "windows/text.hpp"

namespace shell::os {

std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  // Two passes: the first, with no buffer, returns the length in UTF-16 units, and the second
  // fills a string of that length.
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr,
                                    nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string error_text(std::string_view what, DWORD code) {
  wchar_t* message = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::string text = n > 0 ? narrow(std::wstring_view(message, n)) : std::string();
  if (message != nullptr) LocalFree(message);
  // System messages end in a period and a line break; these are cut so the code can follow, as in
  // "what: Access is denied (5)".
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  std::string out(what);
  out += ": ";
  out += text.empty() ? "error" : text;
  out += " (" + std::to_string(code) + ")";
  return out;
}

// Backslashes count only before a quote: 2n+1 of them before an embedded quote, 2n before the
// closing one.
std::wstring quote_argument(std::wstring_view arg) {
  // An argument with no blank or quote is left bare; an empty one is quoted, or it would vanish
  // from the line.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) return std::wstring(arg);
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Before a quote, each backslash is doubled and one more escapes the quote, so a\"b becomes
    // "a\\\"b"; backslashes anywhere else are copied as they are.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  // Trailing backslashes are doubled so that the closing quote still ends the argument.
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

std::wstring join_arguments(std::span<const std::string> args) {
  std::wstring line;
  for (const auto& arg : args) {
    if (!line.empty()) line += L' ';
    line += quote_argument(widen(arg));
  }
  return line;
}

}  // namespace shell::os
