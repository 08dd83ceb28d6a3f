#pragma once
// The scenario documents and which one /status serves now. Request threads share it.

#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "scenario_files.hpp"
#include "shell/result.hpp"

namespace devbridge {

// What /status serves once pairing succeeds.
inline constexpr std::string_view kPairedScenario = "watched";

// ordered_json keeps each document's members in the order its file gives them.
using ScenarioDocuments = std::map<std::string, nlohmann::ordered_json, std::less<>>;

shell::Result<ScenarioDocuments> parse_scenarios(std::span<const ScenarioFile> files);

class ScenarioBook {
 public:
  // `start` must be one of the documents' names.
  ScenarioBook(ScenarioDocuments documents, std::string start);

  bool has(std::string_view name) const;
  std::vector<std::string> names() const;
  std::string current_name() const;
  std::string current_document() const;  // serialised, as /status sends it

  // Returns the name it replaced, or nothing when `name` is unknown.
  std::optional<std::string> select(std::string_view name);

  // A right code ends pairing: a document asking for it gives way to the paired scenario.
  // Returns the name it replaced, or nothing when the computer was paired already.
  std::optional<std::string> complete_pairing();

 private:
  const ScenarioDocuments documents_;
  mutable std::mutex mutex_;
  std::string current_;
};

}  // namespace devbridge
