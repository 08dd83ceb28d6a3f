#pragma once
// The program's fixed configuration: identity, its one window, the page and its policy, and
// what the page may call. Identity, version and policy come from the build (build_settings.hpp).

#include "build_settings.hpp"
#include "shell/config.hpp"

namespace ostrel {

inline constexpr const char* kMainWindow = "main";
inline constexpr const char* kAutostartFlag = "--autostart";
inline constexpr const char* kLogPrefix = "[ostrel] ";

shell::AppConfig app_config();

}  // namespace ostrel
