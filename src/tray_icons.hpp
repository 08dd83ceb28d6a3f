#pragma once
// The tray icon in each tone of the verdict: "ok" (watched), "warn" (attention), "danger" (not
// watched) and "muted" (unknown, or the bridge is not answering yet).

#include <optional>
#include <string_view>

#include "shell/config.hpp"

namespace ostrel {

// 32×32 RGBA, straight alpha; nullopt for a tone that is none of the four.
std::optional<shell::Image> tray_icon(std::string_view tone);

}  // namespace ostrel
