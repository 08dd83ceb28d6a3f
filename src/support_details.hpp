#pragma once
// `support_details`: what support needs to know of this computer, for the page's support view.
// The page adds what it knows of the bridge's status and hides anything secret before showing it.

#include "shell/app.hpp"
#include "shell/commands.hpp"
#include "shell/json.hpp"

namespace ostrel {

inline constexpr const char* kSupportDetailsCommand = "support_details";

// {version, system, tray: {shownBy}, startAtLogin: {enabled, error?}, bridge: {running, restarts,
// lastExit: {at, code, signal} | null}, updates: {lastCheck: {at, result, version?, reason?} | null},
// log: [{at, line}]}; instants in milliseconds since the epoch.
shell::Json support_details_json(const shell::AppHandle& app);

void support_details(shell::AppHandle& app, shell::CommandCall call);

}  // namespace ostrel
