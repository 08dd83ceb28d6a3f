#pragma once
// The dev bridge's own settings, read from OSTREL_DEVBRIDGE_* environment variables.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.hpp"

namespace devbridge {

inline constexpr int kDefaultPort = 8080;
inline constexpr std::string_view kDefaultScenario = "unpaired";
inline constexpr std::string_view kDefaultCode = "123456";
inline constexpr int kDefaultExitCode = 1;

struct Settings {
  int port = kDefaultPort;  // 0 asks the system for a free port (tests)
  std::string scenario{kDefaultScenario};
  std::string code{kDefaultCode};
  bool code_from_env = false;
  std::vector<std::string> extra_origins;  // besides the page's own origin
  std::optional<std::chrono::milliseconds> exit_after;
  int exit_code = kDefaultExitCode;
  bool managed_by_shell = false;
};

// Looks up one environment variable; nullptr when it is not set.
using EnvLookup = std::function<const char*(const char*)>;

shell::Result<Settings> settings_from_env(const EnvLookup& env);

// Exactly six ASCII digits: what a pairing code is, on either side of /pair.
bool is_pairing_code(std::string_view text);

}  // namespace devbridge
