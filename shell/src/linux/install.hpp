#pragma once
// Installs a new version of the bundle (the program's folder) from its .tar.gz: unpacked into a
// staging folder beside the installed bundle, checked, then swapped in by one rename, so that a
// crash at any moment leaves the old or the new bundle whole at its place.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "shell/result.hpp"

namespace shell {

struct BundleLocation {
  BundleLocation(std::filesystem::path bundle, std::string program_name)
      : bundle_dir(std::move(bundle)), program(std::move(program_name)) {}

  std::filesystem::path bundle_dir;  // the installed bundle
  // The program's file name; the archive holds one folder of that name with the program in it.
  std::string program;
  // The staged program is run with this flag before the swap and must end with status 0, its
  // version printed, within the limit; a bundle that fails is never swapped in. Empty: not run.
  std::string self_check_flag;
  std::chrono::milliseconds self_check_limit{30'000};
  // Keeps the replaced bundle beside the new one until the new program has started once.
  bool keep_previous = false;
};

enum class InstallStep { Prepare, Unpack, Entry, Check, Sync, Swap, Cleanup };

struct InstallHooks {
  // Runs before each step (Entry: before each archive entry); an error stops the install there,
  // as a failure of that step would. Lets tests break or crash an install at every point.
  std::function<Result<void>(InstallStep)> before_step;
  // Swaps by two renames as on a file system that cannot exchange two names in one step.
  bool without_exchange = false;
};

Result<void> install_bundle(const std::filesystem::path& archive, const BundleLocation& where,
                            const InstallHooks& hooks = {});

}  // namespace shell
