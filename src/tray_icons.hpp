#pragma once
// The tray icon: the application's own picture, and one picture per tone of the verdict: "ok"
// (watched), "warn" (attention), "danger" (not watched) and "muted" (unknown, or the bridge is
// not answering yet). Each comes in the sizes trays draw, from 16 to 64 pixels, so that HiDPI
// trays get a sharp one.

#include <optional>
#include <string_view>
#include <vector>

#include "shell/config.hpp"

namespace ostrel {

// Whether `tone` is one of the four: the tones icons/tray/ has pictures of.
bool is_tray_tone(std::string_view tone);

// RGBA, straight alpha, smallest first; nullopt for a tone that is none of the four.
std::optional<std::vector<shell::Image>> tray_icon(std::string_view tone);

// The application's own picture at the same sizes, shown until the first tone.
std::vector<shell::Image> plain_tray_icon();

}  // namespace ostrel
