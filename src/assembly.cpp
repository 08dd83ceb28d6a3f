#include "assembly.hpp"

#include <iostream>

#include "config.hpp"
#include "main_window.hpp"
#include "relaunch.hpp"
#include "shell/autostart.hpp"
#include "shell/child_process.hpp"
#include "shell/process.hpp"
#include "shell/single_instance.hpp"
#include "shell/updater.hpp"
#include "start_at_login.hpp"
#include "supervisor.hpp"
#include "support_details.hpp"
#include "tray.hpp"
#include "update_config.hpp"
#include "window_events.hpp"

namespace ostrel {

shell::Builder assemble(const shell::Result<std::filesystem::path>& executable) {
  shell::Builder builder;
  // 1. A second copy hands over and ends here, before anything else starts.
  builder.facility(std::make_shared<shell::SingleInstance>(
      [](shell::AppHandle& app, const std::vector<std::string>&, const std::string&) { show_main_window(app); }));
  // 2. child processes
  builder.facility(shell::make_child_processes());
  // 3. updater, with the endpoint and key compiled in
  builder.facility(std::make_shared<shell::UpdaterFacility>(update_settings(), shell::bundle_installer(executable)));
  // 4. process restart
  builder.facility(std::make_shared<shell::ProcessFacility>(shell::exec_restart(executable, kLogPrefix)));
  // 5. start at login ("--autostart")
  builder.facility(shell::make_autostart({kAutostartFlag}, executable));
  // 6. SidecarState
  builder.manage(std::make_shared<SidecarState>());
  // 7. commands
  builder.command(kUpdateTrayCommand, update_tray);
  builder.command(kNotifyCommand, notify);
  builder.command(kSupportDetailsCommand, support_details);
  // 8. setup step
  builder.setup(setup);
  // 9. window events
  builder.on_window_event(on_window_event);
  // 10. a restart's arguments: the window comes back as it was
  builder.relaunch_arguments(relaunch_arguments_now);
  return builder;
}

shell::Result<void> setup(shell::AppHandle& app) {
  // 1. tray
  if (auto tray = setup_tray(app); !tray) return tray;
  // 2. the window, unless started at login
  if (!started_at_login(app.args())) show_main_window(app);
  // 3. start at login
  ensure_start_at_login(app);
  // 4. bridge service
  spawn_sidecar(app);
  return {};
}

void on_run_event(shell::AppHandle& app, const shell::RunEvent& event) {
  // Started and set up: an update's new version works, so the one it replaced may go.
  if (event.kind == shell::RunEventKind::Ready) shell::forget_replaced_bundle(app.platform().resource_dir());
  if (event.kind != shell::RunEventKind::ExitRequested) return;
  kill_sidecar(app);
}

int run(std::vector<std::string> args, const shell::Result<std::filesystem::path>& executable,
        std::unique_ptr<shell::Platform> platform, const TellOwner& tell_owner) {
  auto built = assemble(executable).build(app_config(), std::move(args), std::move(platform));
  if (!built) {
    std::cerr << shell::failed_build_line(app_config().product_name, built.error().message) << std::endl;
    if (tell_owner) tell_owner(kCannotStartTitle, built.error().message);
    return shell::kFailedBuildStatus;
  }
  return built.value().run(on_run_event);
}

}  // namespace ostrel
