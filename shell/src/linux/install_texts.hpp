/*
 * Builds each message the bundle installer and its self-check report. Each function joins a fixed
 * sentence with the path, entry name or reason it is given. The self-check helpers give only a
 * clause that begins with "it", which self_check_failed then wraps, so a check that ran out of
 * time reads as the failed-check sentence followed by the time clause.
 */
#pragma once
// Every text the bundle installer reports.

#include <string>
#include <string_view>

namespace shell::os::install_text {

inline std::string no_bundle(std::string_view path) {
  return "the installed program's folder cannot be found: " + std::string(path);
}
// The reason is put in parentheses, and the sentence ends by saying the update was not installed.
inline std::string not_writable(std::string_view path, std::string_view reason) {
  return "the folder " + std::string(path) + " cannot be written (" + std::string(reason) +
         "); the update was not installed";
}
inline std::string unreadable(std::string_view reason) {
  return "the update archive cannot be read: " + std::string(reason);
}
inline std::string outside(std::string_view name) {
  return "the update archive holds an entry outside its folder: " + std::string(name);
}
inline std::string link_outside(std::string_view name) {
  return "the update archive holds a link that leads outside its folder: " + std::string(name);
}
inline std::string bad_kind(std::string_view name) {
  return "the update archive holds an entry of a kind that is not installed: " + std::string(name);
}
inline std::string unpack_failed(std::string_view name, std::string_view reason) {
  return "unable to unpack " + std::string(name) + ": " + std::string(reason);
}
inline std::string no_program(std::string_view path) {
  return "the update archive does not hold the program " + std::string(path);
}
inline std::string sync_failed(std::string_view path, std::string_view reason) {
  return "unable to save " + std::string(path) + " to disk: " + std::string(reason);
}
inline std::string swap_failed(std::string_view reason) {
  return "unable to swap in the new version: " + std::string(reason);
}
inline constexpr std::string_view kNoExecutable = "the running program's path cannot be found";

}  // namespace shell::os::install_text

namespace shell::os::install_text {

inline std::string self_check_failed(std::string_view reason) {
  return "the new version failed its self-check and was not installed: " + std::string(reason);
}
// Rounds the limit up to whole seconds: 30000 ms gives 30 s, 1500 ms gives 2 s, 1 ms gives 1 s,
// and 0 ms gives 0 s.
inline std::string self_check_timed_out(long long ms) {
  return "it did not finish within " + std::to_string((ms + 999) / 1000) + " s";
}
// The first line the program printed follows after a colon; the colon is left off when it printed
// nothing.
inline std::string self_check_status(int status, std::string_view said) {
  return "it ended with status " + std::to_string(status) + (said.empty() ? "" : ": " + std::string(said));
}
inline constexpr std::string_view kSelfCheckSilent = "it printed no version";
// Built like the status clause, with the signal number in place of the exit status.
inline std::string self_check_signal(int signal, std::string_view said) {
  return "it was ended by signal " + std::to_string(signal) + (said.empty() ? "" : ": " + std::string(said));
}

}  // namespace shell::os::install_text
