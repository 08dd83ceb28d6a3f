/*
 * Registers start at login at each start, unless the facility reports it already on.
 */
#include "start_at_login.hpp"

#include <string>

#include "shell/autostart.hpp"

namespace ostrel {

void ensure_start_at_login(shell::AppHandle& app) {
  auto autostart = app.facility<shell::Autostart>();
  if (!autostart) {
    app.log(std::string(kAutostartFailedLog) + "no start-at-login facility");
    return;
  }
  // A failed question counts as "not enabled".
  if (auto enabled = autostart->is_enabled(); enabled.ok() && enabled.value()) return;
  // Also reached when the question failed, so registering is tried again then.
  if (auto done = autostart->enable(); !done) app.log(std::string(kAutostartFailedLog) + done.error().message);
}

}  // namespace ostrel
