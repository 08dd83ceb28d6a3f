#pragma once
// Starting a program that needs nothing from us but its command line: no handle inherited, no
// window of its own unless `flags` say otherwise, its thread's handle closed at once.

#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "shell/result.hpp"
#include "windows/handle.hpp"

namespace shell::os {

// `command_line` is the whole line, the program's quoted path first. On failure the error reads
// `failure` and the system's reason.
Result<Handle> start_process(const std::filesystem::path& program, std::wstring command_line, DWORD flags,
                             std::string_view failure);

}  // namespace shell::os
