#pragma once
// The Windows installer hand-over for a given folder: the program's own is the folder it runs
// from (bundle_installer); the update tests install into a folder of their own.

#include <filesystem>
#include <string>
#include <vector>

#include "shell/updater.hpp"

namespace shell::os {

// Starts the verified installer silently for `folder` and returns once it has started.
Installer nsis_installer(std::filesystem::path folder);

// The installer's option that carries the arguments after the program's path to the program it
// starts (empty when there are none).
std::wstring relaunch_option(const std::vector<std::string>& relaunch_args);

// Where the installer keeps the folder an update replaced, until the new program has started.
std::filesystem::path replaced_folder(const std::filesystem::path& folder);

}  // namespace shell::os
