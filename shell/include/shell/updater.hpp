#pragma once
// The updater facility: checks the maker's manifest, downloads the installer it names into the
// cache folder, proves it was signed with the compiled-in key, and hands it to the platform's
// installer. The page reaches it through updater_check, updater_download, updater_install and
// resource_close.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/result.hpp"

namespace shell {

inline constexpr std::uint64_t kDefaultMaxDownloadBytes = 512ull * 1024 * 1024;

// This build's platform: the manifest's target key and how the program is installed.
std::string platform_update_target();
std::string platform_install_kind();

struct UpdaterSettings {
  std::string endpoint;    // HTTPS address of the manifest
  std::string public_key;  // Base64 of a minisign public key file
  // A CA file the updater trusts, for test builds whose server has a test certificate; empty:
  // the system's CAs only.
  std::filesystem::path ca_file;
  std::string target = platform_update_target();
  // How this copy was installed; "<target>-<kind>" is looked up before the plain target.
  std::string install_kind = platform_install_kind();
  std::uint64_t max_download_bytes = kDefaultMaxDownloadBytes;
};

// Whether the installer that was started starts the program again itself, asked when the
// program restarts: an installer that has ended by then (refused, or failed before it could
// wait) starts nothing. Empty: the program restarts itself.
using InstallerRestarts = std::function<bool()>;

// Replaces the installed program with the one in a downloaded, verified installer, and says who
// starts the program again. `relaunch_args` are the ones the program is to come back with (the
// program's path first); an installer that starts the new program itself passes them on.
using Installer = std::function<Result<InstallerRestarts>(const std::filesystem::path& installer,
                                                          const std::vector<std::string>& relaunch_args)>;

// The platform's installer (Linux: unpacks the signed .tar.gz beside the installed bundle and
// swaps it in; Windows: starts the signed setup.exe silently, which waits for this program to
// end, swaps the files and starts the new one), for the running program read at start
// (running_executable).
Installer bundle_installer(Result<std::filesystem::path> executable);

// The program has started: the bundle its last update replaced, kept until now so that a
// restart that failed could bring it back, goes. `bundle` is the running program's folder.
void forget_replaced_bundle(const Result<std::filesystem::path>& bundle);

// The code of an error whose cause is what the server offered, refused by the updater's own
// checks (the signature, the version it names, a plain HTTP address), not a failure to reach it.
inline constexpr const char* kUpdateRefused = "update_refused";

// The updater's last check, for support: when it ran, what came of it, and in its own words why
// it refused the offer or could not ask.
struct UpdateCheckRecord {
  enum class Outcome { UpToDate, Offered, Refused, Failed };
  std::chrono::system_clock::time_point at;
  Outcome outcome = Outcome::UpToDate;
  std::string version;  // Offered: the version on offer
  std::string reason;   // Refused, Failed: the error's text
};

class Updater;
class WorkerSet;

class UpdaterFacility : public Facility {
 public:
  UpdaterFacility(UpdaterSettings settings, Installer installer);
  ~UpdaterFacility() override;

  std::string name() const override { return "updater"; }
  Result<std::optional<int>> init(AppHandle& app) override;
  void register_commands(CommandRouter& router) override;
  // An exit request stops every check and download; the end of the loop waits for the
  // workers, so none of them is still running when the process ends or execs.
  void on_run_event(AppHandle& app, const RunEvent& event) override;
  // None before the first check. Any thread.
  std::optional<UpdateCheckRecord> last_check() const;

 private:
  UpdaterSettings settings_;
  Installer installer_;
  std::shared_ptr<Updater> updater_;
  // Long operations run on a worker thread each and reply from there.
  std::unique_ptr<WorkerSet> workers_;
};

}  // namespace shell
