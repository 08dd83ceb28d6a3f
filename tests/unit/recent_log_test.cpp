// The lines kept in memory for support: the last 500, each with its time, and a long line cut
// where a character starts; and every line the platform logs reaches them.

#include "shell/recent_log.hpp"

#include <gtest/gtest.h>

#include <string>

#include "shell/app.hpp"
#include "support/fake_platform.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

TEST(RecentLog, KeepsTheLast500OldestFirstEachWithItsTime) {
  shell::RecentLog log;
  const auto start = Clock::time_point(1'700'000'000s);
  for (int i = 0; i < 520; ++i) log.add("line " + std::to_string(i), start + std::chrono::seconds(i));
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 500u);
  EXPECT_EQ(lines.front().text, "line 20");
  EXPECT_EQ(lines.front().at, start + 20s);
  EXPECT_EQ(lines.back().text, "line 519");
  EXPECT_EQ(lines.back().at, start + 519s);
}

TEST(RecentLog, CutsALongLineWhereACharacterStarts) {
  const std::string ellipsis = "\xE2\x80\xA6";
  const std::string euro = "\xE2\x82\xAC";  // three bytes
  struct Case {
    const char* name;
    std::string line;
    std::string kept;
  };
  // full is exactly kMaxLineBytes long. At that length the line is kept whole. One byte over, the
  // first kMaxLineBytes bytes are kept and the ellipsis bytes appended. A three-byte character
  // starting one byte before the limit would cross it, so the cut falls before that character,
  // leaving kMaxLineBytes - 1 bytes.
  const std::string full(shell::RecentLog::kMaxLineBytes, 'a');
  const Case cases[] = {
      {"short", "hola", "hola"},
      {"exactly the limit", full, full},
      {"one byte over", full + "b", full + ellipsis},
      {"a character across the limit", std::string(shell::RecentLog::kMaxLineBytes - 1, 'a') + euro,
       std::string(shell::RecentLog::kMaxLineBytes - 1, 'a') + ellipsis},
  };
  for (const auto& c : cases) {
    shell::RecentLog log;
    log.add(c.line);
    EXPECT_EQ(log.lines().at(0).text, c.kept) << c.name;
  }
}

TEST(RecentLog, EveryLineThePlatformLogsIsKept) {
  auto platform = std::make_unique<testing_support::FakePlatform>();
  auto* fake = platform.get();
  // Lines logged through the app handle and lines logged straight on the platform both land in the
  // platform's recent log in call order, each stamped with a time between before and now.
  auto built = shell::Builder().build(shell::AppConfig{}, {}, std::move(platform));
  ASSERT_TRUE(built.ok());
  const auto before = Clock::now();
  built.value().handle().log("[ostrel] one");
  fake->log("[bridge] two");
  const auto lines = fake->recent_log();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "[ostrel] one");
  EXPECT_EQ(lines[1].text, "[bridge] two");
  EXPECT_GE(lines[1].at, before);
  EXPECT_LE(lines[1].at, Clock::now());
}

}  // namespace
