// The program's web view as the Linux platform makes it, on a real X server: the settings it
// draws the page with, read back from the view itself.

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <cstdio>

#include "config.hpp"
#include "linux/gtk_platform.hpp"
#include "linux/gtk_window.hpp"
#include "support/in_child.hpp"
#include "support/private_bus.hpp"
#include "support/xvfb.hpp"

namespace {

// The policy of the main window's view, or -1 when there is no view; in a child process, which
// ends without the leak check that GTK and WebKit, holding on to their caches, would fail.
int main_window_acceleration_policy() {
  const shell::AppConfig config = ostrel::app_config();
  shell::os::GtkPlatform platform(config, std::filesystem::path(OSTREL_BUNDLE_DIR) / "ostrel-desktop");
  if (!platform.open_display()) return -1;
  auto role = platform.claim_single_instance({"ostrel-desktop"});
  if (!role || role.value() != shell::InstanceRole::Primary) return -1;
  int policy = -1;
  shell::LoopCallbacks callbacks;
  callbacks.on_ready = [&] {
    auto window = platform.create_window(config.windows.at(0));
    auto* made = window ? dynamic_cast<shell::os::GtkWindowImpl*>(window.value().get()) : nullptr;
    if (made) policy = webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(made->web_view()));
    platform.request_exit(0);
  };
  platform.run(std::move(callbacks));
  platform.close();
  return policy;
}

// The page needs no GPU; drawn without one, it stays off WebKit's DMA-BUF renderer, which
// leaves the window blank with some drivers.
TEST(WebView, TheMainWindowsViewDrawsWithoutHardwareAcceleration) {
  testing_support::PrivateDisplay display;
  testing_support::PrivateBus bus;
  g_setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), TRUE);
  auto run = testing_support::run_in_child([] {
    std::printf("%d\n", main_window_acceleration_policy());
    std::fflush(stdout);
    return 0;
  });
  ASSERT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.output, std::to_string(WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER) + "\n");
}

}  // namespace
