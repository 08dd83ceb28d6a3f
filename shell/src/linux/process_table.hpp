#pragma once
// The processes of this system as /proc shows them, for the decision on leftovers.

#include "leftover_processes.hpp"

namespace shell::os {

// list: every process under /proc; the file each runs (" (deleted)" dropped: a process started
// from a file since replaced still ran from that path), its parent, its start in clock ticks
// since boot, and whether its real and effective user are this program's real user.
// stop: SIGKILLs the process with its process group, when it leads one, and every descendant
// (kill_process_tree), once its start still matches.
ProcessTable process_table();

}  // namespace shell::os
