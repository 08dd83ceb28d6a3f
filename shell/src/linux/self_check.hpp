#pragma once
// Runs a staged program in its self-check mode before it may replace the installed one: it has
// to load, with every library function it needs resolved at once (LD_BIND_NOW), say which
// version it is and end with status 0 within a time limit.

#include <chrono>
#include <filesystem>
#include <string>

#include "shell/result.hpp"

namespace shell {

// The first line the program printed (its version) on success.
Result<std::string> run_self_check(const std::filesystem::path& program, const std::string& flag,
                                   std::chrono::milliseconds limit);

}  // namespace shell
