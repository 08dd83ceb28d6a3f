/*
 * Routes page commands to registered handlers, answering with an error reply any call whose window
 * lacks a capability naming the command, any unknown command, and any args that are not a JSON
 * object.
 */
#include "shell/commands.hpp"

#include <algorithm>
#include <utility>

#include "shell/app.hpp"

namespace shell {

CommandHandler sync_command(std::function<Result<Json>(AppHandle& app, const Json& args)> fn) {
  // Adapts a synchronous function: its result becomes the single reply, sent before the handler
  // returns.
  return [fn = std::move(fn)](AppHandle& app, CommandCall call) { call.reply(fn(app, call.args)); };
}

Error argument_error(const std::string& command, const std::string& argument, const std::string& expected) {
  return Error{"invalid args `" + argument + "` for command `" + command + "`: expected " + expected};
}

// Adding a name again replaces its handler.
void CommandRouter::add(const std::string& name, CommandHandler handler) { handlers_[name] = std::move(handler); }

bool CommandRouter::has(const std::string& name) const { return handlers_.count(name) != 0; }

void CommandRouter::set_capabilities(std::vector<Capability> capabilities) {
  capabilities_ = std::move(capabilities);
}

bool CommandRouter::allowed(const std::string& window, const std::string& command) const {
  // With no capabilities set, every command is refused.
  return std::any_of(capabilities_.begin(), capabilities_.end(), [&](const Capability& c) {
    return c.window == window && c.commands.count(command) != 0;
  });
}

void CommandRouter::dispatch(AppHandle& app, CommandCall call) const {
  // Permission is checked first, so a window without it gets the same refusal whether or not the
  // command exists.
  if (!allowed(call.window, call.command)) {
    call.reply(Error{"command " + call.command + " not allowed for window " + call.window});
    return;
  }
  auto it = handlers_.find(call.command);
  if (it == handlers_.end()) {
    call.reply(Error{"command " + call.command + " not found"});
    return;
  }
  if (!call.args.is_object()) {
    call.reply(Error{"invalid args for command `" + call.command + "`: expected an object"});
    return;
  }
  it->second(app, std::move(call));
}

}  // namespace shell
