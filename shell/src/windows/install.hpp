#pragma once
// The Windows installer hand-over for a given folder: the program's own is the folder it runs
// from (bundle_installer); the update tests install into a folder of their own.

#include <filesystem>

#include "shell/updater.hpp"

namespace shell::win {

// Starts the verified installer silently for `folder` and returns once it has started.
Installer nsis_installer(std::filesystem::path folder);

}  // namespace shell::win
