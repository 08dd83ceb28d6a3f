#pragma once
// The process facility: the page's process_exit and process_restart, and the platform's way
// to start the installed program again in place of the running one.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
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

// The platform's restart (Linux: exec of the installed program, see exec_program) of the
// running program read at start (running_executable). Its failures are logged to standard
// error after `log_prefix` (the application's, AppConfig::log_prefix).
RestartFn exec_restart(Result<std::filesystem::path> executable, std::string log_prefix);

// Replaces the process with `executable`; when that fails and an update kept the bundle it
// replaced, puts that one back and starts it instead. Returns only when nothing could start.
void restart_or_roll_back(const std::filesystem::path& executable, const std::vector<std::string>& args,
                          std::string_view log_prefix);

// The running program's file. Read it once at start and hand it on (platform, installer,
// restart, start at login): once an update has swapped the bundle, the running file is the
// replaced one.
Result<std::filesystem::path> running_executable();

// Replaces the process with `executable`, given `args` as its argument list (args[0] included;
// when empty, the executable's path is args[0]). Open files other than the standard streams
// are closed. Returns only when the program could not be started.
Result<void> exec_program(const std::filesystem::path& executable, const std::vector<std::string>& args);

}  // namespace shell
