#include "update_config.hpp"

#include <string_view>

namespace ostrel {
namespace {

#ifdef OSTREL_UPDATE_ENDPOINT
constexpr std::string_view kEndpoint = OSTREL_UPDATE_ENDPOINT;
#else
constexpr std::string_view kEndpoint = kReleaseEndpoint;
#endif

#ifdef OSTREL_UPDATE_PUBKEY
constexpr std::string_view kPublicKey = OSTREL_UPDATE_PUBKEY;
#else
constexpr std::string_view kPublicKey = kReleasePublicKey;
#endif

#ifdef OSTREL_UPDATE_CA_FILE
constexpr std::string_view kCaFile = OSTREL_UPDATE_CA_FILE;
#else
constexpr std::string_view kCaFile = "";
#endif

#ifdef NDEBUG
static_assert(kEndpoint.starts_with("https://"), "a release build updates over HTTPS only");
#endif

}  // namespace

shell::UpdaterSettings update_settings() {
  shell::UpdaterSettings s;
  s.endpoint = std::string(kEndpoint);
  s.public_key = std::string(kPublicKey);
  s.ca_file = std::string(kCaFile);
  return s;
}

}  // namespace ostrel
