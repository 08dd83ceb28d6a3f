#pragma once
// A path from the program's text, which is UTF-8. Built from a narrow string instead, a path on
// Windows reads it in the ANSI code page, so a name like "José" would name another file.

#include <filesystem>
#include <string>
#include <string_view>

namespace shell {

inline std::filesystem::path utf8_path(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace shell
