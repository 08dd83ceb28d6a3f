#include "linux/install.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "linux/install_archive.hpp"
#include "linux/install_texts.hpp"
#include "linux/previous_bundle.hpp"
#include "linux/self_check.hpp"
#include "shell/process.hpp"
#include "shell/updater.hpp"

namespace shell {
namespace {

namespace fs = std::filesystem;
namespace text = os::install_text;

constexpr std::string_view kStagingMark = ".update-";

std::string staging_prefix(const fs::path& bundle) { return "." + bundle.filename().string() + std::string(kStagingMark); }

// An archive may have made folders its owner cannot enter or change; they go all the same.
void remove_tree(const fs::path& root) {
  std::error_code ec;
  auto status = fs::symlink_status(root, ec);
  if (fs::is_directory(status)) {
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
      }
    }
  }
  fs::remove_all(root, ec);
}

// Staging folders a crashed install left beside the bundle.
void remove_stale_staging(const fs::path& bundle) {
  std::error_code ec;
  auto prefix = staging_prefix(bundle);
  for (const auto& entry : fs::directory_iterator(bundle.parent_path(), ec)) {
    if (entry.path().filename().string().starts_with(prefix)) remove_tree(entry.path());
  }
}

Result<void> fsync_path(const fs::path& path, bool directory) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (directory ? O_DIRECTORY : 0));
  if (fd < 0) return make_error(text::sync_failed(path.string(), std::strerror(errno)));
  int r = ::fsync(fd);
  int saved = errno;
  ::close(fd);
  if (r != 0) return make_error(text::sync_failed(path.string(), std::strerror(saved)));
  return {};
}

// The new bundle has to be on disk before it takes the old one's place, or a power cut right
// after the swap could leave empty files behind the right names.
Result<void> sync_tree(const fs::path& root) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    auto status = it->symlink_status(ec);
    if (ec) break;
    if (fs::is_regular_file(status) || fs::is_directory(status)) {
      if (auto r = fsync_path(it->path(), fs::is_directory(status)); !r) return r;
    }
  }
  if (ec) return make_error(text::sync_failed(root.string(), ec.message()));
  return fsync_path(root, true);
}

Result<void> check_program(const fs::path& bundle, const std::string& program) {
  struct stat st {};
  fs::path path = bundle / program;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IXUSR) == 0) {
    return make_error(text::no_program((fs::path(program) / program).string()));
  }
  return {};
}

Result<void> check_writable(const fs::path& folder) {
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return make_error(text::not_writable(folder.string(), std::strerror(errno)));
  return {};
}

// Puts `fresh` at `bundle`'s place and the old bundle at `fresh`'s, in one step where the file
// system can exchange two names; otherwise in two renames, undoing the first if the second fails.
// The two-rename way has a moment without a bundle at its place; every local file system in
// use on Linux can exchange, so it is only there for the odd network one.
Result<void> swap(const fs::path& fresh, const fs::path& bundle, const fs::path& parking, bool exchange) {
  if (exchange) {
    if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, bundle.c_str(), RENAME_EXCHANGE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS) return make_error(text::swap_failed(std::strerror(errno)));
  }
  if (::rename(bundle.c_str(), parking.c_str()) != 0) return make_error(text::swap_failed(std::strerror(errno)));
  if (::rename(fresh.c_str(), bundle.c_str()) != 0) {
    int saved = errno;
    (void)::rename(parking.c_str(), bundle.c_str());
    return make_error(text::swap_failed(std::strerror(saved)));
  }
  return {};
}

class Install {
 public:
  Install(const fs::path& archive, const BundleLocation& where, const InstallHooks& hooks)
      : archive_(archive), where_(where), hooks_(hooks) {}

  ~Install() {
    if (!staging_.empty()) remove_tree(staging_);
  }

  Result<void> run() {
    if (auto r = step(InstallStep::Prepare); !r) return r;
    std::error_code ec;
    bundle_ = fs::canonical(where_.bundle_dir, ec);
    if (ec || !fs::is_directory(bundle_)) return make_error(text::no_bundle(where_.bundle_dir.string()));
    if (auto r = check_writable(bundle_.parent_path()); !r) return r;
    if (auto r = check_writable(bundle_); !r) return r;
    remove_stale_staging(bundle_);
    std::string pattern = (bundle_.parent_path() / (staging_prefix(bundle_) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      return make_error(text::not_writable(bundle_.parent_path().string(), std::strerror(errno)));
    }
    staging_ = pattern;

    if (auto r = step(InstallStep::Unpack); !r) return r;
    auto before_entry = [this] { return step(InstallStep::Entry); };
    if (auto r = unpack_archive(archive_, staging_, where_.program, before_entry); !r) return r;

    fs::path fresh = staging_ / where_.program;
    if (auto r = step(InstallStep::Check); !r) return r;
    if (auto r = check_program(fresh, where_.program); !r) return r;
    if (!where_.self_check_flag.empty()) {
      auto checked = run_self_check(fresh / where_.program, where_.self_check_flag, where_.self_check_limit);
      if (!checked) return checked.error();
    }

    if (auto r = step(InstallStep::Sync); !r) return r;
    if (auto r = sync_tree(fresh); !r) return r;

    if (auto r = step(InstallStep::Swap); !r) return r;
    if (auto r = swap(fresh, bundle_, staging_ / "previous", !hooks_.without_exchange); !r) return r;
    (void)fsync_path(bundle_.parent_path(), true);
    if (where_.keep_previous) {
      // An exchange leaves the old bundle where the new one was staged; two renames park it.
      const fs::path old = fs::exists(staging_ / "previous") ? staging_ / "previous" : fresh;
      (void)keep_previous_bundle(old, bundle_);
    }

    // The new version is in place; what follows only tidies up, and a failure here is no
    // failure of the install (the next install removes what is left).
    if (auto r = step(InstallStep::Cleanup); !r) {
      staging_.clear();
      return {};
    }
    return {};  // the destructor removes the staging folder with the old bundle in it
  }

 private:
  Result<void> step(InstallStep s) { return hooks_.before_step ? hooks_.before_step(s) : Result<void>(); }

  const fs::path& archive_;
  const BundleLocation& where_;
  const InstallHooks& hooks_;
  fs::path bundle_;
  fs::path staging_;
};

}  // namespace

Result<void> install_bundle(const fs::path& archive, const BundleLocation& where, const InstallHooks& hooks) {
  Install install(archive, where, hooks);
  return install.run();
}

Installer bundle_installer(Result<std::filesystem::path> executable) {
  // The restart that follows starts the new program with the relaunch arguments.
  return [executable](const fs::path& archive, const std::vector<std::string>&) -> Result<InstallerRestarts> {
    if (!executable) return make_error(text::kNoExecutable);
    BundleLocation where{executable.value().parent_path(), executable.value().filename().string()};
    where.self_check_flag = kSelfCheckFlag;
    where.keep_previous = true;
    auto installed = install_bundle(archive, where);
    if (!installed) return installed.error();
    return InstallerRestarts{};  // the files are in place: the program restarts itself
  };
}

}  // namespace shell
