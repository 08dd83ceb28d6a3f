#pragma once
// The program's fixed configuration: identity, its one window, the page and its policy, and
// what the page may call.

#include "shell/config.hpp"

namespace ostrel {

inline constexpr const char* kProductName = "Ostrel";
inline constexpr const char* kVersion = "1.5.13";
inline constexpr const char* kIdentifier = "io.ostrel.bridge";
inline constexpr const char* kMainWindow = "main";
inline constexpr const char* kAutostartFlag = "--autostart";
inline constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; connect-src 'self' http://127.0.0.1:8080 ipc: "
    "http://ipc.localhost";

shell::AppConfig app_config();

}  // namespace ostrel
