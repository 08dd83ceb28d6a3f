// The release settings compiled into the program: the endpoint and the key in the repository,
// which only a release package uses.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "update_config.hpp"
#include "updater/minisign.hpp"

namespace {

TEST(UpdaterConfig, EndpointIsTheMakersHttpsManifest) {
  std::string endpoint = ostrel::kReleaseEndpoint;
  EXPECT_TRUE(endpoint.starts_with("https://"));
  EXPECT_TRUE(endpoint.ends_with("/desktop/latest.json"));
  EXPECT_EQ(endpoint.find('{'), std::string::npos);
}

TEST(UpdaterConfig, KeyIsTheRepositorysPublicKeyInBase64) {
  std::string base64 = ostrel::kReleasePublicKey;
  EXPECT_EQ(base64.size(), 152u);
  auto compiled = shell::parse_public_key_base64(base64);
  ASSERT_TRUE(compiled.ok()) << compiled.error().message;

  std::ifstream in(std::string(OSTREL_SOURCE_DIR) + "/keys/ostrel-update.pub");
  std::stringstream text;
  text << in.rdbuf();
  auto file = shell::parse_public_key_file(text.str());
  ASSERT_TRUE(file.ok()) << file.error().message;
  EXPECT_EQ(compiled.value().id, file.value().id);
  EXPECT_EQ(compiled.value().key, file.value().key);
}

TEST(UpdaterConfig, SettingsTargetThisSystem) {
  auto s = ostrel::update_settings();
#ifdef _WIN32
  EXPECT_EQ(s.target, "windows-x86_64");
  EXPECT_EQ(s.install_kind, "nsis");
#else
  EXPECT_EQ(s.target, "linux-x86_64");
  EXPECT_EQ(s.install_kind, "tar");
#endif
  EXPECT_EQ(s.max_download_bytes, 512ull * 1024 * 1024);
  EXPECT_TRUE(s.endpoint.starts_with("https://"));
}

// The tests are never a release package: this build updates from its own loopback source with
// its own throwaway key, never from the production server.
TEST(UpdaterConfig, ABuildThatIsNotAReleasePackageUpdatesFromLoopbackOnly) {
  auto s = ostrel::update_settings();
  // By name on Windows, where the tests' Wine matches no IP address in a certificate.
  EXPECT_TRUE(s.endpoint.starts_with("https://127.0.0.1:") || s.endpoint.starts_with("https://localhost:")) << s.endpoint;
  EXPECT_NE(s.endpoint, ostrel::kReleaseEndpoint);
  EXPECT_NE(s.public_key, ostrel::kReleasePublicKey);
  EXPECT_FALSE(s.ca_file.empty());
}

}  // namespace
