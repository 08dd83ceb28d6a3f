#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"

namespace ostrel {

// The assembly in registration order: facilities, state, commands, setup and handlers.
// `executable` is the running program, read at start (shell::running_executable).
shell::Builder assemble(const shell::Result<std::filesystem::path>& executable);

// The setup step, run once the event loop is ready.
shell::Result<void> setup(shell::AppHandle& app);

// Sees every run event: once ready, the bundle an update replaced goes; an exit request stops
// the bridge service first.
void on_run_event(shell::AppHandle& app, const shell::RunEvent& event);

// The title of what the owner is shown when the program cannot start.
inline constexpr const char* kCannotStartTitle = "Ostrel no puede abrirse";

// Tells the owner a reason the program cannot start (the program: shell::show_fatal_error).
using TellOwner = std::function<void(std::string_view title, std::string_view reason)>;

// Builds and runs the program on `platform`; returns the process exit status. A failed build
// ends with 101, its reason on standard error and, through `tell_owner`, to the owner.
int run(std::vector<std::string> args, const shell::Result<std::filesystem::path>& executable,
        std::unique_ptr<shell::Platform> platform, const TellOwner& tell_owner = {});

}  // namespace ostrel
