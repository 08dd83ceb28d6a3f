// The start-at-login entry the Linux assembly registers: an XDG autostart entry named for the
// application id that starts the program with exactly the one launch argument. Linux only; the
// portable steps are in start_at_login_test.cpp.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assembly.hpp"
#include "config.hpp"
#include "linux/autostart.hpp"
#include "shell/process.hpp"
#include "shell/autostart.hpp"
#include "support/fake_platform.hpp"

using testing_support::FakePlatform;

TEST(Assembly, RegistersStartAtLoginWithExactlyTheOneLaunchArgument) {
  auto app = ostrel::assemble(shell::running_executable())
                 .build(ostrel::app_config(), {"ostrel-desktop"}, std::make_unique<FakePlatform>());
  ASSERT_TRUE(app.ok());
  auto autostart = app.value().handle().facility<shell::Autostart>();
  ASSERT_NE(autostart, nullptr);
  auto xdg = std::dynamic_pointer_cast<shell::os::XdgAutostart>(autostart);
  ASSERT_NE(xdg, nullptr);
  EXPECT_EQ(xdg->launch_args(), std::vector<std::string>{"--autostart"});
  auto path = xdg->entry_path();
  ASSERT_TRUE(path.ok());
  EXPECT_EQ(path.value().filename(), "io.ostrel.bridge.desktop");
}
