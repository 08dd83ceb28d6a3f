/*
 * Runs the updater's work. check() fetches the manifest over HTTPS into a capped buffer, reads it,
 * and checks the signature's key and trusted comment before adding a Pending entry to the resource
 * table. download, install and close look that entry up by its id. Each entry has its own mutex,
 * its own download flag and its own stop signal. stop() fires the updater-wide signal and then
 * every entry's signal.
 */
#include "updater/updates.hpp"

#include <vector>

#include "updater/held_file.hpp"
#include "updater/refusal.hpp"
#include "updater/texts.hpp"

namespace shell {
namespace {

namespace text = updater_text;

constexpr std::size_t kMaxManifestBytes = 1024 * 1024;
constexpr std::uint64_t kMinBytesPerSecond = 4 * 1024;
constexpr std::chrono::seconds kSlowWindow{60};
// The rate the page's own download time-out assumes.
constexpr std::uint64_t kExpectedBytesPerSecond = 100 * 1024;

// The file is read in 64 KiB pieces until read() returns 0, so it never has to fit in memory; a
// read error ends the hash and is returned.
Result<Digest> hash_of(HeldFile& file) {
  Blake2b hash;
  std::vector<std::uint8_t> buffer(64 * 1024);
  for (;;) {
    auto n = file.read(buffer);
    if (!n) return n.error();
    if (n.value() == 0) return hash.finish();
    hash.update(std::span<const std::uint8_t>(buffer.data(), n.value()));
  }
}

}  // namespace

TransferLimits default_download_limits(std::uint64_t max_download_bytes) {
  // Both roundings are up: a cap of 209715200 bytes gives 2048 s, and (2048 + 59) / 60 gives 35
  // minutes; a cap of 0 gives 0 minutes.
  std::uint64_t seconds = (max_download_bytes + kExpectedBytesPerSecond - 1) / kExpectedBytesPerSecond;
  std::uint64_t minutes = (seconds + 59) / 60;
  return {kMinBytesPerSecond, kSlowWindow, std::chrono::minutes(minutes)};
}

std::string release_comment(std::string_view product, std::string_view version, std::string_view target) {
  return std::string(product) + " " + std::string(version) + " " + std::string(target);
}

Updater::Updater(UpdaterContext context)
    : context_(std::move(context)), key_(parse_public_key_base64(context_.settings.public_key)) {}

// Signals every transfer still under way before the members are destroyed.
Updater::~Updater() { stop(); }

HttpsOptions Updater::https_options(std::string_view what, std::chrono::milliseconds timeout,
                                    StopSignal* cancel) const {
  HttpsOptions options;
  options.what = std::string(what);
  options.ca_file = context_.settings.ca_file;
  options.timeout = timeout;
  options.user_agent = context_.user_agent;
  options.cancel = cancel;
  return options;
}

namespace {

UpdateCheckRecord record_of(const Result<std::optional<FoundUpdate>>& found) {
  using Outcome = UpdateCheckRecord::Outcome;
  UpdateCheckRecord record;
  record.at = std::chrono::system_clock::now();
  if (!found) {
    // Only errors coded kUpdateRefused count as refusals; a check that found nothing keeps the
    // record's default outcome and no version.
    record.outcome = found.error().code == kUpdateRefused ? Outcome::Refused : Outcome::Failed;
    record.reason = found.error().message;
  } else if (found.value()) {
    record.outcome = Outcome::Offered;
    record.version = found.value()->offer.version;
  }
  return record;
}

}  // namespace

Result<std::optional<FoundUpdate>> Updater::check() {
  // The check runs outside the lock, so a slow check does not block last_check(); only the swap of
  // the record is locked.
  auto found = find_update();
  auto record = record_of(found);
  std::lock_guard lock(last_check_mutex_);
  last_check_ = std::move(record);
  return found;
}

std::optional<UpdateCheckRecord> Updater::last_check() const {
  std::lock_guard lock(last_check_mutex_);
  return last_check_;
}

Result<std::optional<FoundUpdate>> Updater::find_update() {
  // After stop(), every new check fails.
  if (stopping_.stopped()) return make_error(text::kNotReady);
  if (!context_.settings.endpoint.starts_with("https://")) return make_error(text::kEndpointNotHttps);
  // A key that failed to parse is reported on each call instead of at construction.
  if (!key_) return key_.error();

  std::string body;
  HttpsReceiver receiver{nullptr, [&](std::span<const std::uint8_t> piece) -> Result<void> {
                           // The size is tested before appending, so the body never goes past 1
                           // MiB; the piece that would cross it fails the transfer.
                           if (body.size() + piece.size() > kMaxManifestBytes) {
                             return make_error(text::kManifestTooLarge);
                           }
                           body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
                           return {};
                         }};
  // The check's stop signal is stopping_, so stop() also ends a check that is under way.
  auto status = https_get(context_.settings.endpoint, https_options(text::kCheckWhat, context_.check_timeout, &stopping_), receiver);
  if (!status) return status.error();

  ManifestRules rules{context_.current_version, context_.settings.target, context_.settings.install_kind};
  auto offer = read_manifest(status.value(), body, rules);
  if (!offer) return offer.error();
  // No update was offered: this is a success with nothing in it, and no entry is added.
  if (!offer.value()) return std::optional<FoundUpdate>();

  // A signature that cannot be ours, or that is ours but for another release, fails the check
  // before anything is downloaded. The manifest is not signed; the trusted comment is, and it
  // ties the file to the version on offer, so an old release cannot come back under a new number.
  auto signature = parse_signature_base64(offer.value()->signature);
  if (!signature) return refusal(signature.error());
  if (auto r = verify_trusted_comment(key_.value(), signature.value()); !r) return refusal(r.error());
  const auto& comment = signature.value().trusted_comment;
  // The match must be exact, for example "app 1.2.0 linux" for product "app", version "1.2.0" and
  // target "linux".
  if (comment != release_comment(context_.product, offer.value()->version, context_.settings.target)) {
    return refusal(text::release_mismatch(comment));
  }

  auto pending = std::make_shared<Pending>();
  pending->offer = *offer.value();
  pending->signature = signature.value();
  // Ids start at 1 and are never reused, so an id that was closed stays unknown.
  FoundUpdate found{pending_.add(pending), pending->offer};
  return std::optional<FoundUpdate>(std::move(found));
}

Result<void> Updater::download(ResourceId rid, std::chrono::milliseconds timeout,
                               const std::function<void(const DownloadEvent&)>& on_event) {
  auto pending = pending_.get(rid);
  if (!pending) return make_error(text::kUnknownHandle);
  if (context_.download_folder.empty()) return make_error(text::kNoCacheFolder);
  if (!key_) return key_.error();
  {
    std::lock_guard lock(pending->mutex);
    // The flag is set under the mutex, so a second download for the same id fails instead of
    // running alongside; resetting file drops any earlier result.
    if (pending->downloading) return make_error(text::kAlreadyDownloading);
    pending->downloading = true;
    pending->file = DownloadedFile();  // a new download starts from nothing
  }

  DownloadRequest request;
  request.url = pending->offer.url;
  request.folder = context_.download_folder;
  // The entry's released signal is the cancel, so close() and stop() both end this download.
  request.https = https_options(text::kDownloadWhat, timeout, &pending->released);
  request.https.limits = context_.download_limits.value_or(default_download_limits(context_.settings.max_download_bytes));
  request.max_bytes = context_.settings.max_download_bytes;
  request.key = &key_.value();
  request.signature = &pending->signature;
  request.on_event = on_event;
  auto file = download_verified(request);

  // The lock is taken again only after the transfer, so close() and install() could take it during
  // the download.
  std::lock_guard lock(pending->mutex);
  pending->downloading = false;
  if (!file) return file.error();
  if (pending->released.stopped()) return make_error(text::kCancelled);  // the file goes with `file`
  pending->file = std::move(file.value());
  return {};
}

Result<InstallerRestarts> Updater::install(ResourceId rid, const std::vector<std::string>& relaunch_args) {
  auto pending = pending_.get(rid);
  if (!pending) return make_error(text::kUnknownHandle);
  // try_to_lock makes a second install fail at once instead of waiting behind the first.
  std::unique_lock install_lock(install_mutex_, std::try_to_lock);
  if (!install_lock) return make_error(text::kInstallRunning);
  std::lock_guard lock(pending->mutex);
  // This also covers a download that failed or was cancelled, since those leave file empty.
  if (pending->downloading || pending->file.empty()) return make_error(text::kNotDownloaded);
  if (!context_.installer) return make_error(text::kNotReady);
  if (!key_) return key_.error();
  // The file waited in the cache folder since its check: checked again, and held so that
  // nobody can change it until the installer has started from it.
  auto held = hold_file(pending->file.path());
  if (!held) return held.error();
  auto digest = hash_of(*held.value());
  if (!digest) return digest.error();
  // Any failure of the full check is reported as a change to the file, because the trusted comment
  // already passed in find_update.
  if (!verify_signature(key_.value(), pending->signature, digest.value())) return make_error(text::kChangedSinceCheck);
  return context_.installer(pending->file.path(), relaunch_args);
}

Result<void> Updater::close(ResourceId rid) {
  // Taking the entry first means no later call can find this id.
  auto pending = pending_.take(rid);
  if (!pending) return make_error(text::kUnknownHandle);
  // The stop comes before the lock: download() does not hold the mutex during its transfer, and on
  // its return it sees the stop and drops the file.
  pending->released.stop();  // a download under way stops and removes its file
  std::lock_guard lock(pending->mutex);
  pending->file = DownloadedFile();
  return {};
}

void Updater::stop() {
  stopping_.stop();
  // all() returns copies of the shared pointers, so the signals fire outside the table's lock.
  for (const auto& pending : pending_.all()) pending->released.stop();
}

}  // namespace shell
