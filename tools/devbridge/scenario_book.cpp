/*
 * Parses the scenario files into a name-to-document map and tracks which document is current,
 * under a mutex because request threads call in at once. Once a ScenarioBook holds the map it is
 * const, so only current_ changes, through select() or complete_pairing(), and each returns the
 * name it replaced.
 */
#include "scenario_book.hpp"

namespace devbridge {

shell::Result<ScenarioDocuments> parse_scenarios(std::span<const ScenarioFile> files) {
  ScenarioDocuments out;
  for (const auto& file : files) {
    auto doc = nlohmann::ordered_json::parse(file.json, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded() || !doc.is_object()) {
      return shell::make_error("scenario \"" + std::string(file.name) + "\" is not a JSON object");
    }
    // emplace does not overwrite, so a repeated name keeps its first document.
    out.emplace(file.name, std::move(doc));
  }
  if (!out.contains(kPairedScenario)) {
    return shell::make_error("no scenario \"" + std::string(kPairedScenario) + "\" to move to after pairing");
  }
  return out;
}

ScenarioBook::ScenarioBook(ScenarioDocuments documents, std::string start)
    : documents_(std::move(documents)), current_(std::move(start)) {}

bool ScenarioBook::has(std::string_view name) const { return documents_.contains(name); }

std::vector<std::string> ScenarioBook::names() const {
  std::vector<std::string> out;
  for (const auto& [name, doc] : documents_) out.push_back(name);
  return out;
}

std::string ScenarioBook::current_name() const {
  std::lock_guard lock(mutex_);
  return current_;
}

std::string ScenarioBook::current_document() const {
  std::lock_guard lock(mutex_);
  // find() is not checked: current_ names a document as long as start was one, since select()
  // checks has() and complete_pairing() moves only to the scenario that parse_scenarios required.
  return documents_.find(current_)->second.dump();
}

std::optional<std::string> ScenarioBook::select(std::string_view name) {
  if (!has(name)) return std::nullopt;
  std::lock_guard lock(mutex_);
  return std::exchange(current_, std::string(name));
}

std::optional<std::string> ScenarioBook::complete_pairing() {
  std::lock_guard lock(mutex_);
  const auto& doc = documents_.find(current_)->second;
  auto asks = doc.find("needsPairing");
  // Only a needsPairing member equal to true switches; an absent member or any other value leaves
  // current_ as it is.
  if (asks == doc.end() || *asks != true) return std::nullopt;
  return std::exchange(current_, std::string(kPairedScenario));
}

}  // namespace devbridge
