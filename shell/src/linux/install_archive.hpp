#pragma once
// Unpacks the update archive into a staging folder, refusing any entry that would land, or
// point, outside the one top folder it must hold, and any symbolic link.

#include <filesystem>
#include <functional>
#include <string>

#include "shell/result.hpp"

namespace shell {

// `staging` must be a folder without symbolic links on its path; `top` is the name of the one
// folder the archive holds.
Result<void> unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& staging,
                            const std::string& top, const std::function<Result<void>()>& before_entry);

}  // namespace shell
