#include "addresses.hpp"

#include <algorithm>
#include <cctype>

namespace standin {

namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

struct Split {
  std::string scheme;
  std::string host;  // with the port, if any
  std::string rest;  // from the path on
};

std::optional<Split> split(const std::string& uri) {
  const auto colon = uri.find("://");
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  const auto path = uri.find_first_of("/?#", colon + 3);
  Split s;
  s.scheme = lower(uri.substr(0, colon));
  s.host = uri.substr(colon + 3, path == std::string::npos ? std::string::npos : path - colon - 3);
  s.rest = path == std::string::npos ? "/" : uri.substr(path);
  if (s.rest.front() != '/') s.rest = "/" + s.rest;
  return s;
}

}  // namespace

std::string Addresses::to_browser(const std::string& uri) const {
  auto s = split(uri);
  if (!s) return uri;
  for (const auto& scheme : schemes_) {
    if (lower(scheme.name) != s->scheme) continue;
    const std::string host = lower(s->host);
    const std::string browser_host = host == "localhost" ? scheme.name + ".localhost"
                                                         : host + "." + scheme.name + ".localhost";
    return "http://" + lower(browser_host) + s->rest;
  }
  return uri;
}

std::string Addresses::to_caller(const std::string& url) const {
  auto s = split(url);
  if (!s || s->scheme != "http") return url;
  const std::string host = lower(s->host);
  for (const auto& scheme : schemes_) {
    const std::string own = lower(scheme.name) + ".localhost";
    if (host == own) return lower(scheme.name) + "://localhost" + s->rest;
    if (host.size() > own.size() + 1 && host.ends_with("." + own)) {
      return lower(scheme.name) + "://" + host.substr(0, host.size() - own.size() - 1) + s->rest;
    }
  }
  return url;
}

bool Addresses::is_custom(const std::string& caller_uri) const {
  auto s = split(caller_uri);
  if (!s) return false;
  return std::any_of(schemes_.begin(), schemes_.end(), [&](const auto& c) { return lower(c.name) == s->scheme; });
}

std::string Addresses::origin_of(const std::string& uri) {
  auto s = split(uri);
  if (!s) return "";
  return s->scheme + "://" + lower(s->host);
}

bool wildcard_match(const std::string& pattern, const std::string& uri_with_fragment) {
  const std::string uri = uri_with_fragment.substr(0, uri_with_fragment.find('#'));
  // Classic backtracking glob, with escapes.
  size_t p = 0, u = 0, star_p = std::string::npos, star_u = 0;
  while (u < uri.size()) {
    if (p < pattern.size() && pattern[p] == '\\' && p + 1 < pattern.size() &&
        (pattern[p + 1] == '*' || pattern[p + 1] == '?')) {
      // An escaped '*' or '?' matches only that literal character; on a mismatch it falls through
      // to the backtracking below.
      if (pattern[p + 1] == uri[u]) {
        p += 2;
        ++u;
        continue;
      }
    } else if (p < pattern.size() && pattern[p] == '*') {
      star_p = p++;
      star_u = u;
      continue;
    } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == uri[u])) {
      ++p;
      ++u;
      continue;
    }
    // On a mismatch the last '*' swallows one more character and matching resumes just after it;
    // with no '*' seen, the match fails.
    if (star_p == std::string::npos) return false;
    p = star_p + 1;
    u = ++star_u;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::vector<std::pair<std::string, std::string>> parse_header_lines(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t at = 0;
  // The '<=' lets empty text, or a last line with no new line, still be read once. Lines with no
  // colon, or with one in first place, are skipped. Only leading blanks of a value are trimmed.
  while (at <= text.size()) {
    auto end = text.find('\n', at);
    std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto colon = line.find(':');
    if (colon != std::string::npos && colon > 0) {
      std::string value = line.substr(colon + 1);
      const auto first = value.find_first_not_of(" \t");
      value = first == std::string::npos ? "" : value.substr(first);
      out.emplace_back(line.substr(0, colon), value);
    }
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return out;
}

}  // namespace standin
