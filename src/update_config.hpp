#pragma once
// Where the program looks for updates and the key its installers must be signed with: the
// source this build was configured with (cmake/update.cmake). Only a release package uses the
// production server and the release key (kReleaseEndpoint, kReleasePublicKey).

#include "build_settings.hpp"
#include "shell/updater.hpp"

namespace ostrel {

shell::UpdaterSettings update_settings();

}  // namespace ostrel
