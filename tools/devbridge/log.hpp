#pragma once
// One line per message, flushed at once: the supervisor relays each line as it comes.

#include <mutex>
#include <string>
#include <string_view>

namespace devbridge {

class Log {
 public:
  void out(std::string_view line);  // what happens: start, pairings, scenario switches
  void err(std::string_view line);  // what is refused

 private:
  std::mutex mutex_;  // request threads write concurrently; lines must not interleave
};

// Text from a request, fit for one log line: control characters become '?', long text is cut.
std::string printable(std::string_view text, std::size_t max_length = 120);

}  // namespace devbridge
