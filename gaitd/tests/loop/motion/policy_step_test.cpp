/*
 * Checks the small pure calculations behind a policy step: the battery correction, the smoothing
 * of commands and the layout of the command vector.
 */
#include "gaitd/loop/motion/policy_step.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "gaitd/loop/tick_rules.hpp"

namespace gaitd::control {
namespace {

using namespace std::chrono_literals;

// The voltage is held between 6.0 and 9.5 before dividing, so 5.0 counts as 6.0 and 12.0 as 9.5.
// Zero, negative and NaN readings give a factor of 1.
TEST(BatteryFactor, NominalOverTheLimitedSmoothedVoltage) {
  struct Case {
    bool adapt;
    double volts;
    double factor;
  };
  // 0 V: nothing read yet.
  const std::vector<Case> cases = {
      {true, 7.4, 1.0},       {true, 0.0, 1.0},
      {true, -1.0, 1.0},      {true, std::numeric_limits<double>::quiet_NaN(), 1.0},
      {true, 5.0, 7.4 / 6.0}, {true, 12.0, 7.4 / 9.5},
      {true, 8.0, 7.4 / 8.0}, {false, 6.0, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.adapt << " " << c.volts);
    EXPECT_DOUBLE_EQ(battery_factor(c.adapt, 7.4, c.volts), c.factor);
  }
}

TEST(CommandFilters, MoveTowardsTheRequestAndSkipWhatIsNotFinite) {
  // The first element moves a quarter of the way, 1.0 + 0.25 * (3.0 - 1.0) = 1.5. The others keep
  // their old value.
  std::array<double, 3> filtered{1.0, 1.0, 1.0};
  filter_towards(
      filtered,
      {3.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()},
      0.25);
  EXPECT_EQ(filtered, (std::array<double, 3>{1.5, 1.0, 1.0}));

  const PolicyCommand command = policy_command({1, 2, 3, 4}, {5, 6, 7}, {8, 9, 10});
  EXPECT_EQ(command, (PolicyCommand{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

}  // namespace
}  // namespace gaitd::control
