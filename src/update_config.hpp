#pragma once
// Where the program looks for updates and the key its installers must be signed with.
// Test builds may replace both (and add a CA) with the CMake cache options
// OSTREL_UPDATE_ENDPOINT, OSTREL_UPDATE_PUBKEY and OSTREL_UPDATE_CA_FILE.

#include "shell/updater.hpp"

namespace ostrel {

// The release key's public half: keys/ostrel-update.pub in Base64.
inline constexpr const char* kReleasePublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRDEyRTMxQTZBNkY3M0ZCMwpSV1N6UC9lbXBqRXUwVnREQk56RElpakJENmNlRHRDQlk1WFh2NTNPakdIRUJZbHFBbFNycjR1RAo=";
inline constexpr const char* kReleaseEndpoint = "https://downloads.ostrel.io/desktop/latest.json";

shell::UpdaterSettings update_settings();

}  // namespace ostrel
