#pragma once
// Who may talk to the dev bridge: the page's origin (plus listed test origins) across origins,
// loopback host names only (a foreign name resolving to 127.0.0.1 is DNS rebinding), and the
// control endpoint only from loopback peers outside any browser.

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace devbridge {

inline constexpr std::string_view kPageOrigin = "ostrel://localhost";

// Origins are compared exactly, as browsers serialise them.
class OriginPolicy {
 public:
  explicit OriginPolicy(std::vector<std::string> extra) : allowed_(std::move(extra)) {
    allowed_.emplace_back(kPageOrigin);
  }
  bool allows(std::string_view origin) const {
    return std::find(allowed_.begin(), allowed_.end(), origin) != allowed_.end();
  }

 private:
  std::vector<std::string> allowed_;
};

// A peer address as the server reports it: "127.x.x.x", "::1" or an IPv4-mapped loopback.
inline bool is_loopback_address(std::string_view address) {
  if (address.find('\0') != std::string_view::npos) return false;  // inet_pton would stop there
  const std::string text(address);
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

inline bool is_port_text(std::string_view text) {
  return !text.empty() && text.size() <= 5 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The Host header: "127.0.0.1:8080", "localhost:8080", "[::1]:8080", with or without the port.
inline bool is_loopback_host(std::string_view host) {
  if (host.find('\0') != std::string_view::npos) return false;
  if (host.starts_with('[')) {
    auto close = host.find(']');
    if (close == std::string_view::npos) return false;
    auto rest = host.substr(close + 1);
    if (!rest.empty() && !(rest.front() == ':' && is_port_text(rest.substr(1)))) return false;
    const std::string literal(host.substr(1, close - 1));
    in6_addr v6{};
    return inet_pton(AF_INET6, literal.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
  }
  std::string_view name = host;
  if (auto colon = host.find(':'); colon != std::string_view::npos) {
    if (!is_port_text(host.substr(colon + 1))) return false;
    name = host.substr(0, colon);
  }
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "localhost") return true;
  in_addr v4{};
  return inet_pton(AF_INET, lower.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

}  // namespace devbridge
