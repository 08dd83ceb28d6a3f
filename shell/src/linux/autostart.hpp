#pragma once
// Start at login on Linux: an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/<application id>.desktop (~/.config when the variable is unset).

#include <filesystem>
#include <string>
#include <vector>

#include "shell/autostart.hpp"

namespace shell::os {

// The Exec value of a desktop entry that runs `program` with `args`, quoted so that every
// argument arrives as given (before the key file's own escaping, which GKeyFile does).
std::string exec_value(const std::filesystem::path& program, const std::vector<std::string>& args);

// The command an Exec value runs, read the way launchers read it; empty when it holds field
// codes other than %% or does not parse.
std::vector<std::string> exec_argv(const std::string& exec);

std::filesystem::path autostart_dir();

// The entry counts as enabled when it is a launchable application entry (not Hidden, not
// switched off with X-GNOME-Autostart-enabled) whose Exec runs this very executable (the same
// file, by any absolute path) with exactly the launch arguments.
class XdgAutostart : public Autostart {
 public:
  XdgAutostart(std::vector<std::string> launch_args, Result<std::filesystem::path> executable);

  Result<std::optional<int>> init(AppHandle& app) override;
  Result<bool> is_enabled() override;
  Result<void> enable() override;

  // Normally taken from the configuration by init.
  void set_identity(std::string identifier, std::string name);
  Result<std::filesystem::path> entry_path() const;
  const std::vector<std::string>& launch_args() const { return launch_args_; }

 private:
  std::vector<std::string> launch_args_;
  Result<std::filesystem::path> executable_;
  std::string identifier_;
  std::string name_;
};

}  // namespace shell::os
