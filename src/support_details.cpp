/*
 * Assembles the reply to the support-details command as one JSON object, with one helper per
 * section. Each helper reads a facility or managed state from the AppHandle. A missing facility,
 * missing state or failed query becomes null, an empty string or an "error" field, so no single
 * section fails the whole reply. Instants go through epoch_ms, and the tray is read on the
 * user-interface thread through run_and_wait.
 */
#include "support_details.hpp"

#include <chrono>
#include <memory>
#include <string>

#include "shell/autostart.hpp"
#include "shell/updater.hpp"
#include "supervisor.hpp"
#include "tray.hpp"

namespace ostrel {
namespace {

// Cuts the instant to whole milliseconds since the system clock's epoch, so an instant 1.9 ms
// after it gives 1.
long long epoch_ms(std::chrono::system_clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

// Takes anything that tests as a bool and can be dereferenced: an empty optional becomes JSON
// null, and one holding 3 becomes 3.
shell::Json or_null(const auto& value) { return value ? shell::Json(*value) : shell::Json(nullptr); }

shell::Json tray_json(const shell::AppHandle& app) {
  std::string shown_by;
  auto state = app.state<TrayStatusState>();
  // The icon lives on the user-interface thread.
  if (state && state->icon) app.platform().run_and_wait([&] { shown_by = state->icon->shown_by(); });
  // Without tray state or an icon, shownBy is an empty string, not null.
  return {{"shownBy", shown_by}};
}

shell::Json start_at_login_json(const shell::AppHandle& app) {
  auto autostart = app.facility<shell::Autostart>();
  if (!autostart) return {{"enabled", false}, {"error", "no start-at-login facility"}};
  auto enabled = autostart->is_enabled();
  // A missing facility and a failed query both give enabled false plus an error, so the section
  // keeps the same shape.
  if (!enabled) return {{"enabled", false}, {"error", enabled.error().message}};
  return {{"enabled", enabled.value()}};
}

shell::Json bridge_json(const shell::AppHandle& app) {
  const auto view = sidecar_view(app);
  shell::Json last_exit = nullptr;
  // lastExit stays null until the bridge has exited once; code and signal are nulled separately.
  if (view.last_exit) {
    last_exit = {{"at", epoch_ms(view.last_exit->at)},
                 {"code", or_null(view.last_exit->code)},
                 {"signal", or_null(view.last_exit->signal)}};
  }
  return {{"running", view.running}, {"restarts", view.restarts}, {"lastExit", last_exit}};
}

const char* outcome_name(shell::UpdateCheckRecord::Outcome outcome) {
  using Outcome = shell::UpdateCheckRecord::Outcome;
  switch (outcome) {
    case Outcome::Offered:
      return "offered";
    case Outcome::Refused:
      return "refused";
    case Outcome::Failed:
      return "failed";
    case Outcome::UpToDate:
      break;
  }
  // UpToDate, and any value the switch does not name, ends up here.
  return "up-to-date";
}

shell::Json updates_json(const shell::AppHandle& app) {
  auto updater = app.facility<shell::UpdaterFacility>();
  const auto check = updater ? updater->last_check() : std::nullopt;
  if (!check) return {{"lastCheck", nullptr}};
  shell::Json last{{"at", epoch_ms(check->at)}, {"result", outcome_name(check->outcome)}};
  // An empty version or reason is left out rather than sent as an empty string.
  if (!check->version.empty()) last["version"] = check->version;
  if (!check->reason.empty()) last["reason"] = check->reason;
  return {{"lastCheck", last}};
}

shell::Json log_json(const shell::AppHandle& app) {
  shell::Json lines = shell::Json::array();
  for (const auto& line : app.platform().recent_log()) lines.push_back({{"at", epoch_ms(line.at)}, {"line", line.text}});
  return lines;
}

}  // namespace

shell::Json support_details_json(const shell::AppHandle& app) {
  return {{"version", app.config().version},
          {"system", shell::system_description()},
          {"tray", tray_json(app)},
          {"startAtLogin", start_at_login_json(app)},
          {"bridge", bridge_json(app)},
          {"updates", updates_json(app)},
          {"log", log_json(app)}};
}

void support_details(shell::AppHandle& app, shell::CommandCall call) { call.reply(support_details_json(app)); }

}  // namespace ostrel
