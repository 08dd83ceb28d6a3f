// What the portable core asks of Linux by name: the pieces this build is made of, and the few
// facts and calls that differ by OS. The Windows build has the same file.

#include "linux/autostart.hpp"
#include "linux/child_process.hpp"
#include "linux/gtk_platform.hpp"
#include "shell/autostart.hpp"
#include "shell/platform.hpp"
#include "shell/updater.hpp"

namespace shell {

std::unique_ptr<Platform> make_platform(const AppConfig& config, Result<std::filesystem::path> executable) {
  return std::make_unique<os::GtkPlatform>(config, std::move(executable));
}

std::shared_ptr<Autostart> make_autostart(std::vector<std::string> launch_args,
                                          Result<std::filesystem::path> executable) {
  return std::make_shared<os::XdgAutostart>(std::move(launch_args), std::move(executable));
}

std::shared_ptr<ChildProcesses> make_child_processes() { return os::make_child_processes(); }

std::string platform_update_target() { return "linux-x86_64"; }
std::string platform_install_kind() { return "tar"; }

std::vector<std::string> program_arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

// Linux sessions keep standard error, where the reason is written already.
void show_fatal_error(std::string_view, std::string_view) {}

std::string executable_name(std::string_view name) { return std::string(name); }

}  // namespace shell
