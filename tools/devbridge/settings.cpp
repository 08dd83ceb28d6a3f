/*
 * Reads the bridge's settings from environment variables through a lookup function, checking each
 * variable that is set and keeping the default for each one that is not. The first invalid value
 * ends the read with an error that names the variable and the values it accepts.
 */
#include "settings.hpp"

#include <charconv>

namespace devbridge {
namespace {

// The whole text must be a number within lo..hi: "8080" gives 8080, while "80x" (text left over),
// "70000" as a port (above hi) or a value too big for long long (from_chars reports out of range)
// give nothing.
std::optional<long long> parse_whole(std::string_view text, long long lo, long long hi) {
  long long value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc{} || ptr != end || value < lo || value > hi) return std::nullopt;
  return value;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Splits on commas, trims spaces and tabs, and drops empty items: " a, ,b" gives "a" and "b".
std::vector<std::string> split_origins(std::string_view list) {
  std::vector<std::string> out;
  while (!list.empty()) {
    auto comma = list.find(',');
    auto item = trim(list.substr(0, comma));
    if (!item.empty()) out.emplace_back(item);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return out;
}

shell::Error bad(std::string_view name, std::string_view want, std::string_view got) {
  return shell::make_error(std::string(name) + " must be " + std::string(want) + ", got \"" + std::string(got) + "\"");
}

}  // namespace

bool is_pairing_code(std::string_view text) {
  if (text.size() != 6) return false;
  for (char c : text) {
    // Compares bytes, so only ASCII 0 to 9 pass; digits from other scripts are refused.
    if (c < '0' || c > '9') return false;
  }
  return true;
}

shell::Result<Settings> settings_from_env(const EnvLookup& env) {
  Settings s;
  if (const char* v = env("OSTREL_DEVBRIDGE_PORT")) {
    auto port = parse_whole(v, 0, 65535);
    if (!port) return bad("OSTREL_DEVBRIDGE_PORT", "a port number from 0 (any free port) to 65535", v);
    s.port = static_cast<int>(*port);
  }
  if (const char* v = env("OSTREL_DEVBRIDGE_SCENARIO")) s.scenario = v;
  if (const char* v = env("OSTREL_DEVBRIDGE_CODE")) {
    // The code is a secret of sorts: the error does not repeat it.
    if (!is_pairing_code(v)) return bad("OSTREL_DEVBRIDGE_CODE", "six ASCII digits", "…");
    s.code = v;
    s.code_from_env = true;
  }
  if (const char* v = env("OSTREL_DEVBRIDGE_ALLOW_ORIGIN")) s.extra_origins = split_origins(v);
  if (const char* v = env("OSTREL_DEVBRIDGE_EXIT_AFTER_MS")) {
    // The upper bound is one week in milliseconds, 604800000.
    auto ms = parse_whole(v, 0, 7LL * 24 * 3600 * 1000);
    if (!ms) return bad("OSTREL_DEVBRIDGE_EXIT_AFTER_MS", "a whole number of milliseconds (at most a week)", v);
    s.exit_after = std::chrono::milliseconds(*ms);
  }
  if (const char* v = env("OSTREL_DEVBRIDGE_EXIT_CODE")) {
    auto code = parse_whole(v, 0, 255);
    if (!code) return bad("OSTREL_DEVBRIDGE_EXIT_CODE", "an exit status from 0 to 255", v);
    s.exit_code = static_cast<int>(*code);
  }
  const char* managed = env("OSTREL_MANAGED_BY_SHELL");
  // Only the exact text "1" counts; an unset variable or any other value means the bridge is
  // running on its own.
  s.managed_by_shell = managed != nullptr && std::string_view(managed) == "1";
  return s;
}

}  // namespace devbridge
