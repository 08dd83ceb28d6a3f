#include "shell/recent_log.hpp"

namespace shell {
namespace {

// The UTF-8 sequence cut at kMaxLineBytes would be half a character: cut before it instead.
std::string_view cut(std::string_view line) {
  if (line.size() <= RecentLog::kMaxLineBytes) return line;
  std::size_t end = RecentLog::kMaxLineBytes;
  while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;
  return line.substr(0, end);
}

}  // namespace

void RecentLog::add(std::string_view line, std::chrono::system_clock::time_point at) {
  const auto kept = cut(line);
  LoggedLine entry{at, std::string(kept)};
  if (kept.size() < line.size()) entry.text += "\xE2\x80\xA6";  // "…"
  std::lock_guard lock(mutex_);
  if (lines_.size() == kCapacity) lines_.pop_front();
  lines_.push_back(std::move(entry));
}

std::vector<LoggedLine> RecentLog::lines() const {
  std::lock_guard lock(mutex_);
  return {lines_.begin(), lines_.end()};
}

}  // namespace shell
