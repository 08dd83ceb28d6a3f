#pragma once
// The scenario documents compiled into the dev bridge (scenarios/*.json).

#include <span>
#include <string_view>

#include "shell/config.hpp"

namespace devbridge {

struct ScenarioFile {
  std::string_view name;  // the file name without ".json"
  std::string_view json;
};

// Unpacked once, on first use.
std::span<const ScenarioFile> scenario_files();

// The files as the build compiled them in.
std::span<const shell::EmbeddedAsset> embedded_scenarios();

}  // namespace devbridge
