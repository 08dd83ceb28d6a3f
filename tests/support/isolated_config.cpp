// Every test binary runs with a configuration folder of its own, so that nothing a test runs
// (start at login, for one) writes into the settings of the user running the tests.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class IsolatedConfig : public ::testing::Environment {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/ostrel-test-config-XXXXXX";
    if (mkdtemp(pattern) == nullptr) GTEST_FAIL() << "no temporary configuration folder";
    folder_ = pattern;
    setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }

 private:
  std::string folder_;
};

[[maybe_unused]] ::testing::Environment* const kIsolatedConfig =
    ::testing::AddGlobalTestEnvironment(new IsolatedConfig);

}  // namespace
