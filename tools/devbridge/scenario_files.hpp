#pragma once
// The scenario documents compiled into the dev bridge (generated from scenarios/*.json).

#include <span>
#include <string_view>

namespace devbridge {

struct ScenarioFile {
  std::string_view name;  // the file name without ".json"
  std::string_view json;
};

std::span<const ScenarioFile> scenario_files();

}  // namespace devbridge
