#pragma once
// The processes of this session as Windows shows them, for the decision on leftovers.

#include <windows.h>

#include <filesystem>
#include <vector>

#include "leftover_processes.hpp"

namespace shell::os {

// list: a snapshot of every process; the file each runs, its parent, its creation time, and
// whether its token's user is this program's. Paths are given in one form (long names, lower
// case), as file names on Windows compare; `same_form` turns a path into that form.
// stop: ends the process and every process it started, once its creation time still matches.
ProcessTable process_table();
std::filesystem::path same_form(const std::filesystem::path& path);

// The TOKEN_USER of a process's token, which holds its user's SID; empty when it cannot be read.
std::vector<BYTE> token_user(HANDLE process);

// Whether the process runs this program's executable file, for this program's user.
bool runs_this_program(DWORD pid);

}  // namespace shell::os
