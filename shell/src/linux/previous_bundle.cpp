/*
 * Keeps, restores and removes the bundle an update replaced, stored as a hidden sibling folder
 * named by previous_bundle_path. keep_previous_bundle moves the replaced bundle there after a
 * swap. restore_previous_bundle exchanges it back when the new version cannot start, and the
 * forget functions delete it once the new program has run.
 */
#include "linux/previous_bundle.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstring>

#include "shell/process.hpp"
#include "shell/updater.hpp"

namespace shell {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPreviousSuffix = ".previous";

// Exchanges two names in one step where the file system can; otherwise by three renames.
bool exchange(const fs::path& a, const fs::path& b) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return true;
  // Only a missing RENAME_EXCHANGE, whether the kernel or the file system lacks it, falls back to
  // plain renames; any other failure leaves both names as they were.
  if (errno != EINVAL && errno != ENOSYS) return false;
  const fs::path parked = a.string() + ".swap";
  if (::rename(a.c_str(), parked.c_str()) != 0) return false;
  // If the second rename fails, a is put back so that nothing has changed.
  if (::rename(b.c_str(), a.c_str()) != 0) {
    (void)::rename(parked.c_str(), a.c_str());
    return false;
  }
  return ::rename(parked.c_str(), b.c_str()) == 0;
}

}  // namespace

fs::path previous_bundle_path(const fs::path& bundle) {
  // For /opt/app this gives /opt/.app.previous, in the same parent folder, so a rename can move
  // the bundle there.
  return bundle.parent_path() / ("." + bundle.filename().string() + std::string(kPreviousSuffix));
}

Result<void> keep_previous_bundle(const fs::path& old, const fs::path& bundle) {
  const fs::path kept = previous_bundle_path(bundle);
  std::error_code ec;
  // A bundle kept by an earlier update is removed first, since rename cannot replace a folder that
  // is not empty.
  fs::remove_all(kept, ec);
  if (::rename(old.c_str(), kept.c_str()) != 0) {
    return make_error("unable to keep the previous version: " + std::string(std::strerror(errno)));
  }
  return {};
}

bool restore_previous_bundle(const fs::path& bundle) {
  const fs::path kept = previous_bundle_path(bundle);
  std::error_code ec;
  // symlink_status keeps a symbolic link with the kept bundle's name from being followed and
  // swapped in.
  if (!fs::is_directory(fs::symlink_status(kept, ec))) return false;
  if (!exchange(kept, bundle)) return false;
  fs::remove_all(kept, ec);  // the version that could not start
  return true;
}

void forget_previous_bundle(const fs::path& bundle) {
  std::error_code ec;
  fs::remove_all(previous_bundle_path(bundle), ec);
}

void forget_replaced_bundle(const Result<fs::path>& bundle) {
  if (bundle) forget_previous_bundle(bundle.value());
}

}  // namespace shell
