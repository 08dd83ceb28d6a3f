#pragma once
// The process facility: the page's process_exit and process_restart, and the platform's way
// to start the installed program again in place of the running one.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/result.hpp"

namespace shell {

// Starts the program again once the event loop has ended; given the program's arguments.
using RestartFn = std::function<void(const std::vector<std::string>& args)>;

class ProcessFacility : public Facility {
 public:
  // Without a restart function, a restart just ends the program.
  explicit ProcessFacility(RestartFn restart = {}) : restart_(std::move(restart)) {}
  std::string name() const override { return "process"; }
  Result<std::optional<int>> init(AppHandle& app) override;
  void register_commands(CommandRouter& router) override;

 private:
  RestartFn restart_;
};

// The platform's restart of the running program read at start (running_executable): on Linux
// the installed program replaces the process (exec_program), rolled back to the previous
// bundle when it cannot start; on Windows the installed program is started beside this one,
// unless an update's installer runs, which starts the new one itself. Its failures are logged
// to standard error after `log_prefix` (the application's, AppConfig::log_prefix).
RestartFn exec_restart(Result<std::filesystem::path> executable, std::string log_prefix);

// The running program's file. Read it once at start and hand it on (platform, installer,
// restart, start at login): once an update has swapped the bundle, the running file is the
// replaced one.
Result<std::filesystem::path> running_executable();

// Starts `executable` with `args` as its argument list (args[0] included; when empty, the
// executable's path is args[0]). On Linux it replaces the process, with open files other than
// the standard streams closed, and returns only when the program could not be started; on
// Windows it starts a new process and returns, and the caller ends on its own.
Result<void> exec_program(const std::filesystem::path& executable, const std::vector<std::string>& args);

}  // namespace shell
