#pragma once
// The last lines the program logged, with the time of each, kept in memory only: no file is
// written. Support reads them from the window (the page's support details).

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct LoggedLine {
  std::chrono::system_clock::time_point at;
  std::string text;
};

class RecentLog {
 public:
  static constexpr std::size_t kCapacity = 500;
  // A bridge may write lines of up to 64 KiB; what support needs of one is its start.
  static constexpr std::size_t kMaxLineBytes = 2048;

  // Any thread. The oldest line goes once kCapacity are kept.
  void add(std::string_view line, std::chrono::system_clock::time_point at = std::chrono::system_clock::now());
  // Oldest first. Any thread.
  std::vector<LoggedLine> lines() const;

 private:
  mutable std::mutex mutex_;
  std::deque<LoggedLine> lines_;  // guarded by mutex_
};

}  // namespace shell
