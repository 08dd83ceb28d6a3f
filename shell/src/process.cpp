// The page's process_exit and process_restart. Both go through the application's exit request,
// so the run-event handler sees them (and stops the bridge service) before the loop ends.

#include <climits>

#include "shell/process.hpp"

namespace shell {

Result<std::optional<int>> ProcessFacility::init(AppHandle& app) {
  if (restart_) app.set_restart_handler(restart_);
  return std::optional<int>();
}

void ProcessFacility::register_commands(CommandRouter& router) {
  router.add("process_exit", [](AppHandle& app, CommandCall call) {
    int code = 0;
    if (auto it = call.args.find("code"); it != call.args.end() && !it->is_null()) {
      if (!it->is_number_integer() || it->get<long long>() < INT_MIN || it->get<long long>() > INT_MAX) {
        return call.reply(argument_error(call.command, "code", "an integer"));
      }
      code = static_cast<int>(it->get<long long>());
    }
    call.reply(Json(nullptr));
    app.request_exit(code);
  });
  router.add("process_restart", [](AppHandle& app, CommandCall call) {
    call.reply(Json(nullptr));
    app.request_restart();
  });
}

}  // namespace shell
