/*
 * Computes the next restart's number and delay from the previous number and the child's uptime.
 */
#include "restart_schedule.hpp"

#include <array>
#include <limits>

namespace ostrel {
namespace {

constexpr std::chrono::seconds kQuickExit{60};
constexpr std::array<std::uint32_t, 4> kFirstDelays{2, 5, 10, 30};
constexpr std::uint32_t kLaterDelay = 60;

}  // namespace

RestartPlan plan_restart(std::uint32_t previous, std::chrono::nanoseconds uptime) {
  if (uptime < std::chrono::nanoseconds::zero()) uptime = std::chrono::nanoseconds::zero();
  RestartPlan plan;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(uptime);
  plan.uptime_seconds = static_cast<std::uint64_t>(seconds.count());
  if (seconds < kQuickExit) {
    // Saturating keeps the number at least 1, so the index below never wraps.
    plan.number = previous == std::numeric_limits<std::uint32_t>::max() ? previous : previous + 1;
  } else {
    plan.number = 1;
  }
  // E.g. previous 3 and uptime 12 s give number 4 and delay 30 s; previous 4 gives 5 and 60 s.
  plan.delay_seconds = plan.number <= kFirstDelays.size() ? kFirstDelays[plan.number - 1] : kLaterDelay;
  return plan;
}

}  // namespace ostrel
