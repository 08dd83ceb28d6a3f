#pragma once
// The page-to-native command channel: a table of commands and the capability check that
// guards it. Every call gets exactly one answer, refused calls included.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shell/config.hpp"
#include "shell/json.hpp"
#include "shell/result.hpp"

namespace shell {

class AppHandle;

// One call from a page. `reply` and `emit` may be used from any thread; `reply` once.
struct CommandCall {
  std::string window;
  std::string command;
  Json args;
  std::function<void(Result<Json>)> reply;
  // Sends a message on an event channel the page opened (its id passed in the args).
  std::function<void(long long channel, Json payload)> emit;
};

using CommandHandler = std::function<void(AppHandle& app, CommandCall call)>;

// Turns a synchronous function into a handler that replies at once.
CommandHandler sync_command(std::function<Result<Json>(AppHandle& app, const Json& args)> fn);

// The platform's argument error for a missing or mistyped argument.
Error argument_error(const std::string& command, const std::string& argument, const std::string& expected);

class CommandRouter {
 public:
  void add(const std::string& name, CommandHandler handler);
  bool has(const std::string& name) const;
  void set_capabilities(std::vector<Capability> capabilities);
  bool allowed(const std::string& window, const std::string& command) const;

  // Checks the capability of the calling window, then runs the handler; otherwise replies
  // with an error and runs nothing.
  void dispatch(AppHandle& app, CommandCall call) const;

 private:
  std::map<std::string, CommandHandler> handlers_;
  std::vector<Capability> capabilities_;
};

}  // namespace shell
