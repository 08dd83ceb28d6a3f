#pragma once
// The updater's work, apart from the command channel: check, download, install and release,
// each callable from any thread.

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "shell/result.hpp"
#include "shell/updater.hpp"
#include "updater/download.hpp"
#include "updater/manifest.hpp"
#include "updater/minisign.hpp"
#include "updater/resources.hpp"

namespace shell {

struct UpdaterContext {
  UpdaterSettings settings;
  std::string product;  // the package name, as the trusted comment of our releases names it
  std::string current_version;
  std::filesystem::path download_folder;  // empty: downloads fail with a clear text
  Installer installer;
  std::string user_agent;
  std::chrono::milliseconds check_timeout{30'000};
  // Unset: under 4 KiB/s for 60 s, or longer than the size cap takes at 100 KiB/s.
  std::optional<TransferLimits> download_limits;
};

TransferLimits default_download_limits(std::uint64_t max_download_bytes);

// The trusted comment scripts/package.sh signs: "<product> <version> <target>".
std::string release_comment(std::string_view product, std::string_view version, std::string_view target);

struct FoundUpdate {
  ResourceId rid = 0;
  UpdateOffer offer;
};

class Updater {
 public:
  explicit Updater(UpdaterContext context);
  ~Updater();

  Result<std::optional<FoundUpdate>> check();
  // What the last check came to; none before the first.
  std::optional<UpdateCheckRecord> last_check() const;
  // timeout 0: no time-out.
  Result<void> download(ResourceId rid, std::chrono::milliseconds timeout,
                        const std::function<void(const DownloadEvent&)>& on_event);
  Result<InstallerRestarts> install(ResourceId rid, const std::vector<std::string>& relaunch_args = {});
  Result<void> close(ResourceId rid);
  // Stops every transfer under way; later calls fail.
  void stop();

 private:
  struct Pending {
    UpdateOffer offer;
    Signature signature;
    std::mutex mutex;
    bool downloading = false;
    DownloadedFile file;  // set once a download completed
    StopSignal released;
  };

  Result<std::optional<FoundUpdate>> find_update();
  HttpsOptions https_options(std::string_view what, std::chrono::milliseconds timeout,
                             StopSignal* cancel) const;

  UpdaterContext context_;
  Result<PublicKey> key_;
  ResourceTable<Pending> pending_;
  StopSignal stopping_;
  std::mutex install_mutex_;
  mutable std::mutex last_check_mutex_;
  std::optional<UpdateCheckRecord> last_check_;  // guarded by last_check_mutex_
};

}  // namespace shell
