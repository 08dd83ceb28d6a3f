#pragma once
// The Linux restart after an update: exec of the installed program, or of the bundle it
// replaced when the new one cannot start.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// Replaces the process with `executable`; when that fails and an update kept the bundle it
// replaced, puts that one back and starts it instead. Returns only when nothing could start.
void restart_or_roll_back(const std::filesystem::path& executable, const std::vector<std::string>& args,
                          std::string_view log_prefix);

}  // namespace shell
