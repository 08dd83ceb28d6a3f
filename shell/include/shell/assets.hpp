#pragma once
// Serves the embedded page: decompressed bytes, a content type from the extension, and the
// content security policy on HTML documents.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/config.hpp"

namespace shell {

struct ServedFile {
  int status = 404;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

std::string content_type_for(std::string_view path);

// An embedded file's bytes; nullopt unless its stream unpacks to exactly its size.
std::optional<std::string> unpack(const EmbeddedAsset& asset);

class AssetServer {
 public:
  AssetServer(std::span<const EmbeddedAsset> assets, std::string content_security_policy);

  // `path` is the URL path as requested, percent-encoded or not; query and fragment allowed.
  ServedFile serve(std::string_view path) const;

 private:
  std::span<const EmbeddedAsset> assets_;
  std::string csp_;
};

}  // namespace shell
