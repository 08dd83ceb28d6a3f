#pragma once
// The update manifest the maker's server publishes, read into the offer it makes to this copy.

#include <optional>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace shell {

struct ManifestRules {
  std::string current_version;
  std::string target;        // e.g. "linux-x86_64"
  std::string install_kind;  // e.g. "tar"; empty when unknown
};

struct UpdateOffer {
  std::string version;
  std::string current_version;
  std::optional<std::string> date;  // as published, RFC 3339
  std::optional<std::string> body;  // the release notes
  std::string url;
  std::string signature;  // Base64 of the .minisig file
};

// What an answer of the update server means: no update (nullopt), an offer, or an error.
// `body` is read only for a 2xx status other than 204.
Result<std::optional<UpdateOffer>> read_manifest(long status, std::string_view body, const ManifestRules& rules);

}  // namespace shell
