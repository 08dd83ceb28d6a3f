#pragma once
// Cuts a byte stream into lines: "\n" ends a line, a "\r" right before it is dropped. A line
// that grows past kMaxLineBytes without one is cut there (before a UTF-8 sequence that would
// straddle the cut), so a child that never writes a newline costs bounded memory.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace shell {

class LineSplitter {
 public:
  static constexpr std::size_t kMaxLineBytes = 64 * 1024;

  explicit LineSplitter(std::function<void(std::string)> emit) : emit_(std::move(emit)) {}

  void feed(std::string_view bytes) {
    while (!bytes.empty()) {
      const auto nl = bytes.find('\n');
      const auto piece = bytes.substr(0, nl);
      if (nl != std::string_view::npos && pending_.size() + piece.size() <= kMaxLineBytes) {
        pending_.append(piece);
        bytes.remove_prefix(nl + 1);
        if (!pending_.empty() && pending_.back() == '\r') pending_.pop_back();
        emit_(std::exchange(pending_, {}));
        continue;
      }
      // No terminator within reach: take what fits, and cut once the line is full.
      const std::size_t room = kMaxLineBytes + 1 - pending_.size();
      const std::size_t take = std::min(piece.size(), room);
      pending_.append(piece.substr(0, take));
      bytes.remove_prefix(take);
      if (pending_.size() > kMaxLineBytes) {
        const std::size_t cut = cut_point(pending_);
        emit_(pending_.substr(0, cut));
        pending_.erase(0, cut);
      }
    }
  }

  // Delivers a last line that had no terminator.
  void finish() {
    if (!pending_.empty()) emit_(std::exchange(pending_, {}));
  }

 private:
  // At kMaxLineBytes, moved back to the start of a UTF-8 sequence that would otherwise be split
  // (only when that start is near the cut).
  static std::size_t cut_point(std::string_view text) {
    std::size_t cut = kMaxLineBytes;
    for (std::size_t back = 1; back <= 3 && back < cut; ++back) {
      const auto byte = static_cast<unsigned char>(text[cut - back]);
      if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
      const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
      if (length > back) return cut - back;
      break;
    }
    return cut;
  }

  std::function<void(std::string)> emit_;
  std::string pending_;
};

}  // namespace shell
