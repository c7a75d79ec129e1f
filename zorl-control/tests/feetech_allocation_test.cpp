// The native bus in the control tick allocates nothing once warm: the
// telemetry Sync Read with its packets and replies, the per-joint rows, the
// snapshot and the goal write all reuse room made in the first cycles.
#include <gtest/gtest.h>

#include <cstddef>

#include "feetech_fixtures.hpp"
#include "testing/allocation_count.hpp"

namespace zorl_control::feetech {
namespace {

constexpr int WARM_UP_CYCLES = 30;
constexpr int COUNTED_CYCLES = 200;

// What the control tick asks of the bus, in its order.
void tick(fixtures::BusRig& rig, FeetechSnapshot& snapshot) {
  auto frame = rig.bus.read();
  ASSERT_TRUE(frame) << frame.error().text();
  const io::StaleJoints stale = rig.bus.stale_joints();
  ASSERT_FALSE(stale[0]);
  auto written = rig.bus.write_targets(frame->positions);
  ASSERT_TRUE(written) << written.error().text();
  ASSERT_TRUE(rig.bus.status_flags());
  ASSERT_NE(rig.bus.last_sync_read_trace(), nullptr);
  rig.bus.fill_feetech_snapshot(snapshot);
}

TEST(FeetechBusAllocations, ACycleWithItsGoalWriteMakesNone) {
  fixtures::BusRig rig;
  rig.converge();
  auto on = rig.bus.set_torque(true);
  ASSERT_TRUE(on) << on.error().text();
  FeetechSnapshot snapshot;
  for (int i = 0; i < WARM_UP_CYCLES; ++i) tick(rig, snapshot);
  // The emulator has seen every write once it answers a read.
  rig.cycle();
  const std::size_t writes_before = rig.emulator.sync_writes().size();

  const ::testing::AllocationCount counted;
  for (int i = 0; i < COUNTED_CYCLES; ++i) tick(rig, snapshot);
  EXPECT_EQ(counted.on_this_thread(), 0u) << "over " << COUNTED_CYCLES << " cycles";

  EXPECT_TRUE(snapshot.torque_enabled);
  EXPECT_TRUE(snapshot.all_joints_fresh);
  rig.cycle();
  EXPECT_EQ(rig.emulator.sync_writes().size(), writes_before + COUNTED_CYCLES)
      << "every cycle wrote its goals";
}

}  // namespace
}  // namespace zorl_control::feetech
