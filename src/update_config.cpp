#include "update_config.hpp"

namespace ostrel {

shell::UpdaterSettings update_settings() {
  shell::UpdaterSettings s;
  s.endpoint = kUpdateEndpoint;
  s.public_key = kUpdatePublicKey;
  s.ca_file = kUpdateCaFile;
  return s;
}

}  // namespace ostrel
