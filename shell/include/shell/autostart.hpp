#pragma once
// Start at login: is the program registered to start when the user logs in, and registering it
// with the launch arguments given at assembly.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/result.hpp"

namespace shell {

class Autostart : public Facility {
 public:
  std::string name() const override { return "autostart"; }

  // Whether a login starts this executable with the launch arguments.
  virtual Result<bool> is_enabled() = 0;
  // Makes a later login start this executable with the launch arguments.
  virtual Result<void> enable() = 0;
};

// The facility of this build's platform for the running program read at start
// (running_executable). `launch_args` are the arguments a start at login carries, and nothing else.
std::shared_ptr<Autostart> make_autostart(std::vector<std::string> launch_args,
                                          Result<std::filesystem::path> executable);

}  // namespace shell
