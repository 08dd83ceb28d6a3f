#pragma once
// Child processes on Linux: each forked into a process group of its own and tied to this
// program's life, its output read on one thread per child, its tree stopped through /proc.

#include <memory>

#include "shell/child_process.hpp"

namespace shell::os {

std::shared_ptr<ChildProcesses> make_child_processes();

}  // namespace shell::os
