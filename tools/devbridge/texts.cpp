/*
 * Builds the developers' log lines as plain strings from the values each event supplies; nothing
 * here writes them out. Scenario names appear between double quotes exactly as given.
 */
#include "texts.hpp"

namespace devbridge::texts {
namespace {

// Joins the items with ", ": {"a","b","c"} gives "a, b, c", and an empty list gives an empty
// string.
std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

}  // namespace

std::string listening(int port, std::string_view scenario) {
  return "listening on http://127.0.0.1:" + std::to_string(port) + ", scenario " + quoted(scenario);
}

std::string managed(bool by_shell) {
  return by_shell ? "OSTREL_MANAGED_BY_SHELL=1: started by the Ostrel program"
                  : "OSTREL_MANAGED_BY_SHELL is not 1: running on its own";
}

std::string pairing_code(bool from_env, std::string_view default_code) {
  return from_env ? "pairing code taken from OSTREL_DEVBRIDGE_CODE"
                  : "pairing code " + std::string(default_code) + " (the default; OSTREL_DEVBRIDGE_CODE changes it)";
}

std::string scenarios(const std::vector<std::string>& names, int port) {
  // Ends with a curl command that posts a scenario switch to the control route on the port passed
  // in.
  return "scenarios: " + joined(names) +
         "; switch with: curl -d '{\"name\":\"cloud-lost\"}' -H 'Content-Type: application/json' "
         "http://127.0.0.1:" + std::to_string(port) + "/__control/scenario";
}

std::string exit_plan(std::chrono::milliseconds after, int status) {
  return "will exit with status " + std::to_string(status) + " after " + std::to_string(after.count()) +
         " ms (OSTREL_DEVBRIDGE_EXIT_AFTER_MS)";
}

std::string exiting(int status) {
  return "exiting with status " + std::to_string(status) + " as OSTREL_DEVBRIDGE_EXIT_AFTER_MS asked";
}

std::string paired(std::string_view from, std::string_view to) {
  return "paired with the right code: scenario " + quoted(from) + " -> " + quoted(to);
}

std::string paired_already(std::string_view current) {
  return "right pairing code, already paired: scenario " + quoted(current) + " unchanged";
}

std::string switched(std::string_view from, std::string_view to) {
  return "scenario " + quoted(from) + " -> " + quoted(to);
}

std::string refused(std::string_view method, std::string_view path, std::string_view peer, std::string_view origin,
                    std::string_view why) {
  // Each part is left out when it is empty: with method GET, no path, peer or origin, and the
  // reason "no such path", the line is "refused GET: no such path"; an empty method reads "a
  // request".
  std::string line = "refused " + std::string(method.empty() ? "a request" : method);
  if (!path.empty()) line += " " + std::string(path);
  if (!peer.empty()) line += " from " + std::string(peer);
  if (!origin.empty()) line += " (origin " + std::string(origin) + ")";
  return line + ": " + std::string(why);
}

std::string cannot_start(std::string_view why) { return "cannot start: " + std::string(why); }

std::string cannot_listen(int port) {
  // The hint points to another bridge because the server's socket options make a port that is
  // already taken fail instead of being shared.
  return "cannot listen on 127.0.0.1:" + std::to_string(port) + " (is another bridge running there?)";
}

}  // namespace devbridge::texts
