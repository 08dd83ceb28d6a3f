#pragma once
// The bundle an update replaced, kept beside the new one (".<name>.previous") until the new
// program has started once, so that a restart into a new version that cannot start brings the
// old one back.

#include <filesystem>

#include "shell/result.hpp"

namespace shell {

std::filesystem::path previous_bundle_path(const std::filesystem::path& bundle);

// Moves `old` (the bundle just replaced) to the kept place, over an older kept one.
Result<void> keep_previous_bundle(const std::filesystem::path& old, const std::filesystem::path& bundle);

// Puts the kept bundle back at `bundle`'s place and removes the one it replaced; false when
// none is kept or the swap failed (then nothing changed).
bool restore_previous_bundle(const std::filesystem::path& bundle);

// The new program has started: the kept bundle is of no use any more.
void forget_previous_bundle(const std::filesystem::path& bundle);

}  // namespace shell
