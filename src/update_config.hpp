#pragma once
// Where the program looks for updates and the key its installers must be signed with. Only a
// release package (OSTREL_RELEASE_PACKAGE) uses the two below; every other build gets a loopback
// source (cmake/local_updates.cmake), and any build may name its own with the CMake cache
// options OSTREL_UPDATE_ENDPOINT, OSTREL_UPDATE_PUBKEY and OSTREL_UPDATE_CA_FILE.

#include "shell/updater.hpp"

namespace ostrel {

// The release key's public half: keys/ostrel-update.pub in Base64.
inline constexpr const char* kReleasePublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRDEyRTMxQTZBNkY3M0ZCMwpSV1N6UC9lbXBqRXUwVnREQk56RElpakJENmNlRHRDQlk1WFh2NTNPakdIRUJZbHFBbFNycjR1RAo=";
inline constexpr const char* kReleaseEndpoint = "https://downloads.ostrel.io/desktop/latest.json";

shell::UpdaterSettings update_settings();

}  // namespace ostrel
