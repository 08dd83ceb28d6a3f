// Version order and the date form of the update manifest.

#include <gtest/gtest.h>

#include "updater/rfc3339.hpp"
#include "updater/version.hpp"

namespace {

TEST(UpdaterVersion, OrdersByPrecedence) {
  // Each is older than the next.
  const char* ascending[] = {"0.9.99",        "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                             "1.0.0-beta.2",  "1.0.0-beta.11", "1.0.0-rc.1",   "1.0.0",            "1.5.9",
                             "1.5.13",        "1.5.14",        "1.10.0",       "2.0.0",            "18446744073709551615.0.0"};
  // Writing `i + 1 < size` keeps the last index in range for the pair.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto a = shell::parse_version(ascending[i]);
    auto b = shell::parse_version(ascending[i + 1]);
    ASSERT_TRUE(a && b) << ascending[i] << " / " << ascending[i + 1];
    EXPECT_LT(*a, *b) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(*b, *a);
  }
}

TEST(UpdaterVersion, BuildMetadataDoesNotCount) {
  // Whatever follows `+` is ignored for equality.
  EXPECT_EQ(*shell::parse_version("1.5.14+linux.7"), *shell::parse_version("1.5.14"));
}

TEST(UpdaterVersion, RefusesWhatIsNotAVersion) {
  // Refused forms include missing or extra parts, a prefix, leading zeros in numeric parts (also
  // in a pre-release), empty identifiers, `_` in build metadata, surrounding spaces, and a major
  // part one past the 64-bit maximum.
  for (const char* bad : {"", "1", "1.5", "1.5.13.0", "v1.5.14", "01.5.14", "1.05.14", "1.5.x", "1.5.14-", "1.5.14-01",
                          "1.5.14-a..b", "1.5.14+", "1.5.14+a_b", " 1.5.14", "1.5.14 ", "-1.5.14", "18446744073709551616.0.0"}) {
    EXPECT_FALSE(shell::parse_version(bad)) << '"' << bad << '"';
  }
}

TEST(UpdaterDate, AcceptsRfc3339DateTimes) {
  // Accepted forms include lowercase `t` and `z`, fractional seconds, second 60, and 29 February
  // of 2000, which is divisible by 400.
  for (const char* good : {"2024-05-01T12:30:00Z", "2024-05-01t12:30:00z", "2024-05-01T12:30:00.123456+02:00",
                           "2024-02-29T23:59:60-11:30", "2000-02-29T00:00:00Z"}) {
    EXPECT_TRUE(shell::is_rfc3339_date_time(good)) << good;
  }
}

TEST(UpdaterDate, RefusesOtherForms) {
  // Refused forms include 1900-02-29 (a century not divisible by 400), hour 24, minute 60, 31
  // April, a dot with no digits, an offset without a colon or with hour 24, and trailing text.
  for (const char* bad : {"", "2024-05-01", "2024-05-01T12:30:00", "2024-05-01 12:30:00Z", "2024-5-01T12:30:00Z",
                          "2024-05-01T24:00:00Z", "2024-05-01T12:60:00Z", "2024-04-31T12:00:00Z", "1900-02-29T00:00:00Z",
                          "2024-05-01T12:30:00.Z", "2024-05-01T12:30:00+0200", "2024-05-01T12:30:00+24:00",
                          "2024-05-01T12:30:00Zjunk", "Wed, 01 May 2024 12:30:00 GMT"}) {
    EXPECT_FALSE(shell::is_rfc3339_date_time(bad)) << bad;
  }
}

}  // namespace
