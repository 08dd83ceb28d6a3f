#include "update_config.hpp"

#include <string_view>

namespace ostrel {
namespace {

// Only a release package falls back on the production server and key; any other build that
// came here without a loopback source of its own is refused at compile time.
#ifdef OSTREL_UPDATE_ENDPOINT
constexpr std::string_view kEndpoint = OSTREL_UPDATE_ENDPOINT;
#elif defined(OSTREL_RELEASE_PACKAGE)
constexpr std::string_view kEndpoint = kReleaseEndpoint;
#else
#error "a build that is not a release package needs its own update endpoint (cmake/local_updates.cmake)"
#endif

#ifdef OSTREL_UPDATE_PUBKEY
constexpr std::string_view kPublicKey = OSTREL_UPDATE_PUBKEY;
#elif defined(OSTREL_RELEASE_PACKAGE)
constexpr std::string_view kPublicKey = kReleasePublicKey;
#else
#error "a build that is not a release package needs its own update key (cmake/local_updates.cmake)"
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
