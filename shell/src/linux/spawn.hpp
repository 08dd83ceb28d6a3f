#pragma once
// posix_spawn of a helper program in a process group of its own, with the signal mask and
// handlers reset, the given descriptors as its standard streams and nothing else inherited.

#include <sys/types.h>

#include <array>

#include "shell/result.hpp"

namespace shell {

// `stdio`: the descriptors that become 0, 1 and 2 (-1 leaves that one closed).
Result<pid_t> spawn_in_own_group(const char* path, char* const argv[], char* const envp[], std::array<int, 3> stdio);

}  // namespace shell
