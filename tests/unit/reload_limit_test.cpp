// The cap on reloads after the page's web process died: 3 within 60 s, then none until a
// reload falls out of the last 60 s or the owner asks to try again.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reload_limit.hpp"

namespace {

using shell::ReloadLimit;
using std::chrono::milliseconds;

struct Case {
  const char* name;
  std::vector<long> deaths_ms;  // when the web process died, from the first death
  std::vector<bool> reloaded;   // what allow() answered for each
};

TEST(ReloadLimit, ThreeReloadsWithinSixtySecondsThenNone) {
  const Case cases[] = {
      {"three quick deaths all reload", {0, 100, 200}, {true, true, true}},
      {"the fourth within 60 s does not", {0, 100, 200, 300}, {true, true, true, false}},
      {"nor a fifth", {0, 1, 2, 3, 4}, {true, true, true, false, false}},
      {"60 s after the first, one reload is free again", {0, 10'000, 20'000, 60'000}, {true, true, true, true}},
      {"59.999 s after the first is still within", {0, 10'000, 20'000, 59'999}, {true, true, true, false}},
      {"refused deaths do not count", {0, 1, 2, 3, 60'000, 60'000}, {true, true, true, false, true, false}},
      {"spread out, it reloads for ever", {0, 30'000, 60'000, 90'000, 120'000, 150'000},
       {true, true, true, true, true, true}},
      {"a day later the count starts over", {0, 1, 2, 86'400'000, 86'400'001, 86'400'002, 86'400'003},
       {true, true, true, true, true, true, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReloadLimit limit;
    const auto start = ReloadLimit::Clock::time_point{} + std::chrono::hours(1);
    std::vector<bool> answers;
    for (long at : c.deaths_ms) answers.push_back(limit.allow(start + milliseconds(at)));
    EXPECT_EQ(answers, c.reloaded);
  }
}

TEST(ReloadLimit, TryingAgainStartsACountOfItsOwn) {
  ReloadLimit limit;
  const auto start = ReloadLimit::Clock::time_point{} + std::chrono::hours(1);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(limit.allow(start + milliseconds(i)));
  EXPECT_FALSE(limit.allow(start + milliseconds(3)));
  limit.reset();
  for (int i = 4; i < 7; ++i) EXPECT_TRUE(limit.allow(start + milliseconds(i)));
  EXPECT_FALSE(limit.allow(start + milliseconds(7)));
}

}  // namespace
