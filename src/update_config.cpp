/*
 * Fills updater settings from build constants, passing the CA file path through shell::utf8_path.
 */
#include "update_config.hpp"

#include "shell/utf8_path.hpp"

namespace ostrel {

shell::UpdaterSettings update_settings() {
  shell::UpdaterSettings s;
  s.endpoint = kUpdateEndpoint;
  s.public_key = kUpdatePublicKey;
  s.ca_file = shell::utf8_path(kUpdateCaFile);
  return s;
}

}  // namespace ostrel
