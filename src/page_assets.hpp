#pragma once
#include <span>

#include "shell/config.hpp"

namespace ostrel {
// The built page, compressed into the program (generated at build time).
std::span<const shell::EmbeddedAsset> page_assets();
}  // namespace ostrel
