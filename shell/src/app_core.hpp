#pragma once
// The shared record behind every AppHandle.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.hpp"

namespace shell {

struct AppCore {
  AppConfig config;
  std::vector<std::string> args;
  std::unique_ptr<Platform> platform;
  std::shared_ptr<StateStore> store;
  std::vector<std::shared_ptr<Facility>> facilities;
  CommandRouter router;
  SetupFn setup;
  WindowEventFn window_event;
  RelaunchArgsFn relaunch;
  std::optional<int> early_exit;

  std::atomic<bool> restart_requested{false};
  std::mutex mutex;  // guards kept, restart_handler, restart_args and installer_restarts
  std::vector<std::shared_ptr<void>> kept;
  std::function<void(const std::vector<std::string>&)> restart_handler;
  std::vector<std::string> restart_args;  // taken when the restart was requested
  std::function<bool()> installer_restarts;
};

}  // namespace shell
