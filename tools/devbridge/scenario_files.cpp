#include "scenario_files.hpp"

#include <string>
#include <vector>

#include "shell/assets.hpp"

namespace devbridge {

namespace {

constexpr std::string_view kSuffix = ".json";

struct Unpacked {
  std::vector<std::string> texts;
  std::vector<ScenarioFile> files;
};

Unpacked unpack_all() {
  Unpacked out;
  const auto embedded = embedded_scenarios();
  out.texts.reserve(embedded.size());  // the views below point into these strings
  for (const auto& file : embedded) {
    std::string_view path = file.path;
    if (!path.starts_with('/') || !path.ends_with(kSuffix)) continue;
    // The build made the stream; one that does not unpack is left out, and its name then fails.
    auto text = shell::unpack(file);
    if (!text) continue;
    out.texts.push_back(std::move(*text));
    out.files.push_back({path.substr(1, path.size() - 1 - kSuffix.size()), out.texts.back()});
  }
  return out;
}

}  // namespace

std::span<const ScenarioFile> scenario_files() {
  static const Unpacked all = unpack_all();
  return all.files;
}

}  // namespace devbridge
