#pragma once
// When a bridge service that ended is started again: a pure rule of its uptime and the
// number of the previous restart.

#include <chrono>
#include <cstdint>

namespace ostrel {

struct RestartPlan {
  std::uint64_t uptime_seconds = 0;  // whole seconds, the fraction dropped
  std::uint32_t number = 0;          // the restart about to happen; saturates at 4294967295
  std::uint32_t delay_seconds = 0;
  bool operator==(const RestartPlan&) const = default;
};

// An uptime under 60 s is a quick exit and climbs one step; a longer run starts over at 1.
// Delays: 2, 5, 10, 30 s, then 60 s for every later restart. A negative uptime counts as 0.
RestartPlan plan_restart(std::uint32_t previous, std::chrono::nanoseconds uptime);

}  // namespace ostrel
