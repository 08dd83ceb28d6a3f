// ostrel-bridge (dev): a stand-in for the bridge service, for development, demos and tests.
// Settings come from OSTREL_DEVBRIDGE_* variables; scenario documents are compiled in.

#include <csignal>
#include <cstdlib>
#include <thread>

#include "log.hpp"
#include "scenario_book.hpp"
#include "server.hpp"
#include "settings.hpp"
#include "texts.hpp"

namespace {

constexpr int kUsageError = 2;
constexpr int kListenError = 1;

// Ends the whole process after `after`, as a crashing bridge would, to show the supervisor's
// restarts. _Exit: the other threads are mid-request and must not run static destructors.
void exit_later(devbridge::Log& log, std::chrono::milliseconds after, int status) {
  std::thread([&log, after, status] {
    std::this_thread::sleep_for(after);
    log.out(devbridge::texts::exiting(status));
    std::_Exit(status);
  }).detach();
}

}  // namespace

int main() {
#ifdef SIGPIPE
  std::signal(SIGPIPE, SIG_IGN);  // a client that hangs up must not end the bridge
#endif
  devbridge::Log log;
  auto settings = devbridge::settings_from_env([](const char* name) { return std::getenv(name); });
  if (!settings) {
    log.err(devbridge::texts::cannot_start(settings.error().message));
    return kUsageError;
  }
  auto documents = devbridge::parse_scenarios(devbridge::scenario_files());
  if (!documents) {
    log.err(devbridge::texts::cannot_start(documents.error().message));
    return kUsageError;
  }
  const auto& s = settings.value();
  if (!documents.value().contains(s.scenario)) {
    std::vector<std::string> names;
    for (const auto& [name, doc] : documents.value()) names.push_back(name);
    log.err(devbridge::texts::cannot_start("OSTREL_DEVBRIDGE_SCENARIO \"" + devbridge::printable(s.scenario) +
                                           "\" is none of the scenarios"));
    log.err(devbridge::texts::scenarios(names, s.port));
    return kUsageError;
  }

  devbridge::ScenarioBook book(std::move(documents.value()), s.scenario);
  devbridge::BridgeServer server(s, book, log);
  auto port = server.bind(s.port);
  if (!port) {
    log.err(port.error().message);
    return kListenError;
  }
  log.out(devbridge::texts::listening(port.value(), s.scenario));
  log.out(devbridge::texts::managed(s.managed_by_shell));
  log.out(devbridge::texts::pairing_code(s.code_from_env, devbridge::kDefaultCode));
  log.out(devbridge::texts::scenarios(book.names(), port.value()));
  if (s.exit_after) {
    log.out(devbridge::texts::exit_plan(*s.exit_after, s.exit_code));
    exit_later(log, *s.exit_after, s.exit_code);
  }
  return server.run() ? 0 : kListenError;
}
