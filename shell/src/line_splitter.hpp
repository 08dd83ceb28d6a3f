#pragma once
// Cuts a byte stream into lines: "\n" ends a line, a "\r" right before it is dropped.

#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace shell {

class LineSplitter {
 public:
  explicit LineSplitter(std::function<void(std::string)> emit) : emit_(std::move(emit)) {}

  void feed(std::string_view bytes) {
    for (;;) {
      auto nl = bytes.find('\n');
      if (nl == std::string_view::npos) {
        pending_.append(bytes);
        return;
      }
      pending_.append(bytes.substr(0, nl));
      bytes.remove_prefix(nl + 1);
      if (!pending_.empty() && pending_.back() == '\r') pending_.pop_back();
      emit_(std::exchange(pending_, {}));
    }
  }

  // Delivers a last line that had no terminator.
  void finish() {
    if (!pending_.empty()) emit_(std::exchange(pending_, {}));
  }

 private:
  std::function<void(std::string)> emit_;
  std::string pending_;
};

}  // namespace shell
