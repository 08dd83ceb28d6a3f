#pragma once
#include <filesystem>
#include <memory>
#include <string>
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

// Builds and runs the program on `platform`; returns the process exit status.
int run(std::vector<std::string> args, const shell::Result<std::filesystem::path>& executable,
        std::unique_ptr<shell::Platform> platform);

}  // namespace ostrel
