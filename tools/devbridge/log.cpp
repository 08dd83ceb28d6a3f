/*
 * Writes prefixed log lines, each built whole and sent with one fwrite under Log's mutex, and
 * makes request text fit for logging.
 */
#include "log.hpp"

#include <cstdio>

#include "texts.hpp"

namespace devbridge {
namespace {

void write_line(std::FILE* stream, std::string_view line) {
  std::string text(texts::kPrefix);
  text.append(line);
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

void Log::out(std::string_view line) {
  std::lock_guard lock(mutex_);
  write_line(stdout, line);
}

void Log::err(std::string_view line) {
  std::lock_guard lock(mutex_);
  write_line(stderr, line);
}

std::string printable(std::string_view text, std::size_t max_length) {
  std::string out;
  for (char c : text.substr(0, max_length)) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes below 0x20, and DEL, become '?': "a\nb" logs as a?b.
    out.push_back(byte < 0x20 || byte == 0x7f ? '?' : c);
  }
  // The cut counts bytes, not characters.
  if (text.size() > max_length) out += "…";
  return out;
}

}  // namespace devbridge
