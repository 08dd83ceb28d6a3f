#pragma once
// The browser cannot load a scheme it was not built with, so a registered custom scheme is served
// under a loopback-only stand-in origin: "<scheme>://<host>/…" is "http://<host>.<scheme>.localhost/…"
// in the browser ("http://<scheme>.localhost/…" for the host "localhost"), and every address the
// caller sees or gives is translated back and forth.

#include <optional>
#include <string>
#include <vector>

namespace standin {

struct CustomScheme {
  std::string name;
  bool secure = false;
  bool authority = false;
  std::vector<std::string> allowed_origins;
};

class Addresses {
 public:
  explicit Addresses(std::vector<CustomScheme> schemes) : schemes_(std::move(schemes)) {}

  // The browser's address for the caller's; unchanged when no custom scheme is involved.
  std::string to_browser(const std::string& uri) const;
  // The caller's address for the browser's; unchanged when no stand-in origin is involved.
  std::string to_caller(const std::string& url) const;
  bool is_custom(const std::string& caller_uri) const;
  // "scheme://host" of a caller's address, "" when it has none.
  static std::string origin_of(const std::string& uri);

 private:
  std::vector<CustomScheme> schemes_;
};

// WebView2's filter wildcards: `*` any run, `?` one character, `\` escapes either; the whole
// address without its fragment.
bool wildcard_match(const std::string& pattern, const std::string& uri);

// "Name: value" lines separated by new lines (CR optional), as CreateWebResourceResponse takes them.
std::vector<std::pair<std::string, std::string>> parse_header_lines(const std::string& text);

}  // namespace standin
