#pragma once
// What belongs to the shell's own page. The page lives on one origin (<scheme>://localhost, or
// the development server); nothing else may be shown in a window or talk to the native side.

#include <string>
#include <string_view>

#include "shell/config.hpp"

namespace shell {

// "<scheme>://localhost".
std::string page_origin(const AppConfig& config);
// Where a window's pages come from, ending in "/": the development server when configured,
// else the page origin.
std::string page_base(const AppConfig& config);
// The address a window opens: a path of the embedded page under the base, or an absolute
// http(s) address as given.
std::string start_url(const AppConfig& config, const WindowConfig& window);

// True for an address under `base`; the comparison is exact, so another host that merely
// begins with the same letters, another port or user part never matches.
bool is_own_page(std::string_view url, std::string_view base);

enum class NavigationKind { InPlace, NewWindow };
// Navigations stay on the page; a new window is never opened.
bool navigation_allowed(NavigationKind kind, std::string_view url, std::string_view base);

// Only the top frame of the own page may post to the native side.
bool sender_allowed(std::string_view source_url, bool top_frame, std::string_view base);

}  // namespace shell
