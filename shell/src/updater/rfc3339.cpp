/*
 * Checks the shape and ranges of an RFC 3339 date-time without converting it. It reads fixed-width
 * digit fields at fixed offsets, then an optional fraction, then the offset, which is required.
 */
#include "updater/rfc3339.hpp"

namespace shell {
namespace {

// Reads `count` digits at `at` into `out`; false when they are not all digits.
bool digits(std::string_view s, std::size_t at, std::size_t count, int& out) {
  // The bounds test comes first, so a short string fails instead of being read past its end.
  if (at + count > s.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

bool is_rfc3339_date_time(std::string_view s) {
  int year, month, day, hour, minute, second;
  // The first digits() call checks its own bounds, and the size test then guards the direct reads
  // of s[4] through s[16].
  if (!digits(s, 0, 4, year) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
      !digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't') || !digits(s, 11, 2, hour) || s[13] != ':' ||
      !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second)) {
    return false;
  }
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return false;
  if (hour > 23 || minute > 59 || second > 60) return false;  // 60: a leap second
  std::size_t at = 19;
  if (at < s.size() && s[at] == '.') {
    std::size_t start = ++at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
    // A dot must be followed by at least one digit: "12:30:00.Z" fails here.
    if (at == start) return false;
  }
  if (at == s.size()) return false;  // the offset is required
  if ((s[at] == 'Z' || s[at] == 'z') && at + 1 == s.size()) return true;
  int off_hour, off_minute;
  // The size test allows exactly "+hh:mm" with nothing after it: with the offset at 19, the string
  // must be 25 long.
  if ((s[at] != '+' && s[at] != '-') || s.size() != at + 6 || !digits(s, at + 1, 2, off_hour) ||
      s[at + 3] != ':' || !digits(s, at + 4, 2, off_minute)) {
    return false;
  }
  return off_hour <= 23 && off_minute <= 59;
}

}  // namespace shell
