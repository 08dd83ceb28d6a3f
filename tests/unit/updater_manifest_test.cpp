// What the update server's answer means for this copy (1.5.13, linux-x86_64, installed from
// the tarball): no update, an offer, or an error with its text.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "updater/manifest.hpp"

namespace {

// The running copy's rules are version 1.5.13, target `linux-x86_64` and install kind `tar`. The
// target cases show that the entry key `linux-x86_64-tar` is tried before the plain
// `linux-x86_64`, and every offer reports 1.5.13 as its current version.
const shell::ManifestRules kRules{"1.5.13", "linux-x86_64", "tar"};

// One row of the table. A non-empty `error` expects a failure. Otherwise an empty `version`
// expects success with no offer, and a non-empty one expects an offer with that version and `url`.
struct Case {
  const char* name;
  long status;
  std::string body;
  // Expected: an error text, or an offer's version/url (both empty: no update).
  std::string error;
  std::string version;
  std::string url;
  // The error refuses what the server offered (code "update_refused") instead of failing to read it.
  bool refused = false;
};

// Builds one platform entry by pasting the arguments between quotes with no JSON escaping, so they
// must hold no quote or backslash. The default signature is the one the Rules test expects on
// every offer.
std::string entry(const std::string& url, const std::string& signature = "c2ln") {
  return R"({"url":")" + url + R"(","signature":")" + signature + R"("})";
}

std::string manifest(const std::string& version, const std::string& platforms, const std::string& extra = "") {
  return R"({"version":")" + version + R"(","platforms":{)" + platforms + "}" + extra + "}";
}

const std::string kA = "https://dl.example/a.tar.gz";
const std::string kB = "https://dl.example/b.tar.gz";
// This copy's plain target key, pointing at kA.
const std::string kOurs = R"("linux-x86_64":)" + entry(kA);

// The same texts are expected whether the field is missing from a platform entry or from the top
// level.
const std::string kUrlMissing = "the `url` field was not set on the updater response";
const std::string kSignatureMissing = "the `signature` field was not set on the updater response";

// The rows fix the order of reading. The status comes first, so a 500 fails even with a newer
// version, and a 204 needs no body. `pub_date` is checked even when nothing is newer. The target
// is looked up only when the version is newer, so a missing target with the same version is no
// update. The top-level url and signature are used only when `platforms` is absent. A missing
// signature or a plain-HTTP url is refused with the code, while a missing url is only a read
// failure.
const Case kCases[] = {
    // status
    {"204 is no update", 204, "", "", "", ""},
    {"500 fails", 500, manifest("9.9.9", kOurs), "the update server answered with HTTP status 500", "", ""},
    {"404 fails", 404, "", "the update server answered with HTTP status 404", "", ""},
    // versions
    {"same version", 200, manifest("1.5.13", kOurs), "", "", ""},
    {"older version", 200, manifest("1.5.12", kOurs), "", "", ""},
    {"pre-release of the running version is older", 200, manifest("1.5.13-rc.1", kOurs), "", "", ""},
    {"newer patch", 200, manifest("1.5.14", kOurs), "", "1.5.14", kA},
    {"newer minor, numerically", 200, manifest("1.10.0", kOurs), "", "1.10.0", kA},
    {"newer pre-release", 200, manifest("1.6.0-beta.2", kOurs), "", "1.6.0-beta.2", kA},
    {"unreadable version", 200, manifest("1.5", kOurs), "the offered version `1.5` is not a valid version", "", ""},
    {"version with a prefix", 200, manifest("v1.5.14", kOurs), "the offered version `v1.5.14` is not a valid version", "", ""},
    {"version missing", 200, R"({"platforms":{)" + kOurs + "}}", "the `version` field was not set on the updater response", "", ""},
    {"version not a string", 200, R"({"version":1,"url":")" + kA + R"(","signature":"x"})",
     "the `version` field of the updater response is not a string", "", ""},
    // dates and notes
    {"readable date", 200, manifest("1.5.14", kOurs, R"(,"pub_date":"2024-05-01T12:30:00.5+02:00","notes":"n")"), "", "1.5.14", kA},
    {"unreadable date", 200, manifest("1.5.14", kOurs, R"(,"pub_date":"1 May 2024")"),
     "the `pub_date` `1 May 2024` of the updater response is not an RFC 3339 date", "", ""},
    {"impossible date", 200, manifest("1.5.14", kOurs, R"(,"pub_date":"2023-02-29T00:00:00Z")"),
     "the `pub_date` `2023-02-29T00:00:00Z` of the updater response is not an RFC 3339 date", "", ""},
    {"unreadable date fails even without an update", 200, manifest("1.5.13", kOurs, R"(,"pub_date":"soon")"),
     "the `pub_date` `soon` of the updater response is not an RFC 3339 date", "", ""},
    {"notes not a string", 200, manifest("1.5.14", kOurs, R"(,"notes":["a"])"),
     "the `notes` field of the updater response is not a string", "", ""},
    // targets
    {"only another system's target", 200, manifest("1.5.14", R"("windows-x86_64":)" + entry(kA)),
     "the target `linux-x86_64` was not found on the updater response", "", ""},
    {"only another system's target, nothing newer", 200, manifest("1.5.13", R"("windows-x86_64":)" + entry(kA)), "", "", ""},
    {"the install kind's key comes first", 200,
     manifest("1.5.14", R"("linux-x86_64":)" + entry(kB) + R"(,"linux-x86_64-tar":)" + entry(kA)), "", "1.5.14", kA},
    {"then the plain key", 200, manifest("1.5.14", R"("linux-x86_64-deb":)" + entry(kA) + R"(,"linux-x86_64":)" + entry(kB)),
     "", "1.5.14", kB},
    {"top-level pair without platforms", 200, R"({"version":"1.5.14","url":")" + kB + R"(","signature":"c2ln"})", "", "1.5.14", kB},
    {"top-level pair is not used beside platforms", 200,
     R"({"version":"1.5.14","url":")" + kB + R"(","signature":"c2ln","platforms":{"windows-x86_64":)" + entry(kA) + "}}",
     "the target `linux-x86_64` was not found on the updater response", "", ""},
    {"entry without url", 200, manifest("1.5.14", R"("linux-x86_64":{"signature":"c2ln"})"), kUrlMissing, "", ""},
    {"entry without signature", 200, manifest("1.5.14", R"("linux-x86_64":{"url":")" + kA + R"("})"), kSignatureMissing, "", "", true},
    {"top level without url", 200, R"({"version":"1.5.14","signature":"c2ln"})", kUrlMissing, "", ""},
    {"top level without signature", 200, R"({"version":"1.5.14","url":")" + kA + R"("})", kSignatureMissing, "", "", true},
    {"null url counts as missing", 200, manifest("1.5.14", R"("linux-x86_64":{"url":null,"signature":"c2ln"})"), kUrlMissing, "", ""},
    // hostile
    {"plain HTTP installer", 200, manifest("1.5.14", R"("linux-x86_64":)" + entry("http://dl.example/a.tar.gz")),
     "the update's download address is not an HTTPS address", "", "", true},
    {"not JSON", 200, "<html>", "the updater response is not a JSON object", "", ""},
    {"a JSON array", 200, "[]", "the updater response is not a JSON object", "", ""},
    {"platforms not an object", 200, R"({"version":"1.5.14","platforms":[]})",
     "the `platforms` field of the updater response is not an object", "", ""},
};

// SCOPED_TRACE attaches the case name to any failure, because all cases share one test.
TEST(UpdaterManifest, Rules) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto r = shell::read_manifest(c.status, c.body, kRules);
    if (!c.error.empty()) {
      // An ASSERT stops the whole test, so a case that wrongly succeeds hides every case after it.
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().message, c.error);
      // Ordinary failures carry an empty code; only rows marked `refused` expect "update_refused".
      EXPECT_EQ(r.error().code, c.refused ? "update_refused" : "");
      continue;
    }
    // gtest builds the streamed message only when the assertion fails, so error() is read only on
    // a failed result.
    ASSERT_TRUE(r.ok()) << r.error().message;
    // With no expected version, success must hold an empty optional, meaning no update.
    if (c.version.empty()) {
      EXPECT_FALSE(r.value().has_value());
      continue;
    }
    ASSERT_TRUE(r.value().has_value());
    EXPECT_EQ(r.value()->version, c.version);
    EXPECT_EQ(r.value()->url, c.url);
    EXPECT_EQ(r.value()->signature, "c2ln");
    // The current version comes from kRules, not from the server's answer.
    EXPECT_EQ(r.value()->current_version, "1.5.13");
  }
}

// `pub_date` and `notes` reach the offer's `date` and `body` exactly as the server sent them, and
// a manifest without them leaves both empty.
TEST(UpdaterManifest, NotesAndDateReachTheOfferAsPublished) {
  auto r = shell::read_manifest(
      200, manifest("1.5.14", kOurs, R"(,"pub_date":"2024-05-01T12:30:00Z","notes":"Arreglos & mejoras")"), kRules);
  ASSERT_TRUE(r.ok() && r.value());
  EXPECT_EQ(r.value()->date, "2024-05-01T12:30:00Z");
  EXPECT_EQ(r.value()->body, "Arreglos & mejoras");

  auto bare = shell::read_manifest(200, manifest("1.5.14", kOurs), kRules);
  ASSERT_TRUE(bare.ok() && bare.value());
  EXPECT_FALSE(bare.value()->date);
  EXPECT_FALSE(bare.value()->body);
}

}  // namespace
