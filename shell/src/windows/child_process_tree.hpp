#pragma once
// Stopping a child with everything it started: taskkill /F /T for the tree as Windows knows it,
// then the child's job for descendants whose parent has already gone.

#include <windows.h>

#include <cstdint>
#include <filesystem>

#include "shell/result.hpp"

namespace shell::os {

// Runs `taskkill` /F /T /PID <pid> and waits for it a while. Only a start that fails is an
// error: the exit status says little (a tree partly gone already counts as a failure).
Result<void> run_taskkill(const std::filesystem::path& taskkill, std::uint32_t pid);

// Ends every process of `job` and waits until none runs.
Result<void> end_job(HANDLE job, std::uint32_t pid);

}  // namespace shell::os
