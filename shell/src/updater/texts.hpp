/*
 * Builds each message by plain string concatenation from string views and numbers; the constants
 * are used as they stand. Callers wrap the results with make_error or refusal.
 */
#pragma once
// Every text the updater reports. The page shows them cut to 80 or 120 characters, so the
// part that tells what went wrong comes first. Newer texts are in Spanish, as the page is.

#include <cstdint>
#include <string>
#include <string_view>

namespace shell::updater_text {

// Manifest
inline constexpr std::string_view kUrlMissing = "the `url` field was not set on the updater response";
inline constexpr std::string_view kSignatureMissing = "the `signature` field was not set on the updater response";
inline constexpr std::string_view kManifestNotJson = "the updater response is not a JSON object";
inline constexpr std::string_view kManifestTooLarge = "the updater response is too large";
inline constexpr std::string_view kVersionMissing = "the `version` field was not set on the updater response";
inline constexpr std::string_view kEndpointNotHttps = "the updater's endpoint is not an HTTPS address";
inline constexpr std::string_view kUrlNotHttps = "the update's download address is not an HTTPS address";
// A status of 404 gives "the update server answered with HTTP status 404".
inline std::string status_error(long status) {
  return "the update server answered with HTTP status " + std::to_string(status);
}
// The field name goes in bare and the value goes in backticks: ("version", "1.x") gives "the
// version `1.x` is not a valid version".
inline std::string bad_version(std::string_view field, std::string_view value) {
  return "the " + std::string(field) + " `" + std::string(value) + "` is not a valid version";
}
inline std::string bad_field(std::string_view field, std::string_view expected) {
  return "the `" + std::string(field) + "` field of the updater response is not " + std::string(expected);
}
inline std::string bad_date(std::string_view value) {
  return "the `pub_date` `" + std::string(value) + "` of the updater response is not an RFC 3339 date";
}
inline std::string target_missing(std::string_view target) {
  return "the target `" + std::string(target) + "` was not found on the updater response";
}

// Signatures and keys
inline constexpr std::string_view kKeyUnreadable = "the updater's public key cannot be read";
inline constexpr std::string_view kSignatureUnreadable = "the update's signature cannot be read";
inline constexpr std::string_view kSignatureAlgorithm = "the update's signature uses an unknown algorithm";
inline constexpr std::string_view kKeyIdMismatch = "the update was signed with another key than the updater's";
inline constexpr std::string_view kSignatureInvalid = "the update's signature does not match the downloaded file";
inline constexpr std::string_view kTrustedCommentInvalid = "the update signature's trusted comment was altered";
inline constexpr std::string_view kSignatureLegacy =
    "la firma de la actualización tiene el formato antiguo, que ya no se acepta";
// The signed file is a genuine release, but not the one on offer (another version, program or system).
inline std::string release_mismatch(std::string_view trusted_comment) {
  return "la firma es de otra versión u otro programa: «" + std::string(trusted_comment) + "»";
}

// Transfers
// `what`: "the update check" or "the download".
inline std::string transfer_failed(std::string_view what, std::string_view detail) {
  return std::string(what) + " failed: " + std::string(detail);
}
// The raw milliseconds are printed here, for example "the download timed out after 30000 ms";
// duration_text is not used.
inline std::string timed_out(std::string_view what, long long ms) {
  return std::string(what) + " timed out after " + std::to_string(ms) + " ms";
}
// "60 s", "88 min", "500 ms": the largest unit that gives a whole number.
inline std::string duration_text(long long ms) {
  if (ms >= 60'000 && ms % 60'000 == 0) return std::to_string(ms / 60'000) + " min";
  if (ms >= 1000 && ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  return std::to_string(ms) + " ms";
}
// There is no step above KiB: 4096 gives "4 KiB/s", 1048576 gives "1024 KiB/s", and 1500 gives
// "1500 B/s".
inline std::string rate_text(std::uint64_t bytes_per_second) {
  if (bytes_per_second >= 1024 && bytes_per_second % 1024 == 0) return std::to_string(bytes_per_second / 1024) + " KiB/s";
  return std::to_string(bytes_per_second) + " B/s";
}
// With 4096 and 60000, this reads "menos de 4 KiB/s durante 1 min".
inline std::string too_slow(std::uint64_t bytes_per_second, long long window_ms) {
  return "la descarga va demasiado lenta: menos de " + rate_text(bytes_per_second) + " durante " +
         duration_text(window_ms);
}
// 600000 gives "más de 10 min".
inline std::string too_long(long long ms) { return "la descarga tardó demasiado: más de " + duration_text(ms); }
// A proxy that wants credentials: the program has none to give it.
inline constexpr std::string_view kProxyAuthRequired =
    "el proxy de tu red pide usuario y contraseña: pide que dejen pasar a este equipo";
// This has the same shape as transfer_failed, with the command name in front.
inline std::string failed_log(std::string_view command, std::string_view message) {
  return std::string(command) + " failed: " + std::string(message);
}
inline constexpr std::string_view kCheckWhat = "the update check";
inline constexpr std::string_view kDownloadWhat = "the download";
inline constexpr std::string_view kUnexpected = "the updater failed unexpectedly";
inline std::string unexpected(std::string_view what) { return "the updater failed: " + std::string(what); }
inline constexpr std::string_view kRedirectNotHttps = "the update server redirected to an address that is not HTTPS";
// The division truncates: a cap of 200 MiB plus 512 KiB still reads "200 MiB".
inline std::string too_large(std::uint64_t cap) {
  return "the update is larger than " + std::to_string(cap / (1024 * 1024)) + " MiB";
}
inline constexpr std::string_view kCancelled = "the download was stopped: the update was released";
inline std::string cannot_write(std::string_view path, std::string_view reason) {
  return "unable to write the update to " + std::string(path) + ": " + std::string(reason);
}
inline constexpr std::string_view kNoCacheFolder = "the updater has no cache folder to download into";
// This has the same shape as cannot_write, for a read of the file after it was downloaded.
inline std::string cannot_read(std::string_view path, std::string_view reason) {
  return "unable to read the downloaded update " + std::string(path) + ": " + std::string(reason);
}
// install() reports this whenever the second signature check fails, whatever the cause.
inline constexpr std::string_view kChangedSinceCheck = "the downloaded update was changed after its signature was checked";

// Handles
inline constexpr std::string_view kUnknownHandle = "the update handle is unknown or was released";
inline constexpr std::string_view kAlreadyDownloading = "a download of this update is already running";
inline constexpr std::string_view kNotDownloaded = "the update has not been downloaded yet";
inline constexpr std::string_view kInstallRunning = "an update is already being installed";
inline constexpr std::string_view kNotReady = "the updater is not ready";

}  // namespace shell::updater_text
