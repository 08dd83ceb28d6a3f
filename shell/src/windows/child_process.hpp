#pragma once
// Child processes on Windows: each child in a Job Object of its own, so that a stop reaches
// everything it started; its output read through overlapped pipes on one thread per child.

#include <filesystem>
#include <memory>

#include "shell/child_process.hpp"

namespace shell::os {

// The stop runs `taskkill` (normally %SystemRoot%\System32\taskkill.exe) with /F /T /PID <pid>,
// then ends what is left of the child's job. Tests give a stand-in that records its arguments.
std::shared_ptr<ChildProcesses> make_child_processes(std::filesystem::path taskkill);

// %SystemRoot%\System32\taskkill.exe, by its full path: a file of that name beside the program
// is never the one started.
std::filesystem::path system_taskkill();

}  // namespace shell::os
