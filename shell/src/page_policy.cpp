/*
 * Decides which URLs belong to the shell's page by a prefix match against a base ending in "/",
 * and builds window start addresses from that base.
 */
#include "page_policy.hpp"

namespace shell {

std::string page_origin(const AppConfig& config) { return config.page_scheme + "://localhost"; }

std::string page_base(const AppConfig& config) {
  if (!config.dev_url) return page_origin(config) + "/";
  const std::string& dev = *config.dev_url;
  return dev.ends_with('/') ? dev : dev + "/";
}

std::string start_url(const AppConfig& config, const WindowConfig& window) {
  const std::string& url = window.url;
  if (url.starts_with("http://") || url.starts_with("https://")) return url;
  return page_base(config) + (url.starts_with("/") ? url.substr(1) : url);
}

// A base that does not end in "/" or lacks "://" matches no URL at all.
bool is_own_page(std::string_view url, std::string_view base) {
  // The base ends in "/", so the authority is complete: "app://localhost.evil/" and
  // "app://localhost:81/" do not start with "app://localhost/".
  return base.ends_with('/') && base.find("://") != std::string_view::npos && url.starts_with(base);
}

bool navigation_allowed(NavigationKind kind, std::string_view url, std::string_view base) {
  return kind == NavigationKind::InPlace && is_own_page(url, base);
}

bool sender_allowed(std::string_view source_url, bool top_frame, std::string_view base) {
  return top_frame && is_own_page(source_url, base);
}

}  // namespace shell
