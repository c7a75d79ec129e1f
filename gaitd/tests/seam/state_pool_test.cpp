/*
 * Checks that the pool lends out robot states, takes each back when its last shared pointer goes,
 * and reuses it with its buffers intact.
 */
#include "gaitd/seam/state_pool.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "testing/allocation_count.hpp"

namespace gaitd {
namespace {

TEST(StatePool, AHeldStateIsNeverHandedOutAgain) {
  StatePool pool(3);
  std::shared_ptr<const rpc::RobotState> held = pool.take();
  for (int i = 0; i < 10; ++i) {
    // Each state goes back at the end of its pass, so ten takes from a pool of three must reuse
    // states while one stays held.
    auto state = pool.take();
    EXPECT_NE(state.get(), held.get());
  }
}

TEST(StatePool, AReturnedStateComesBackClearedWithItsCapacity) {
  StatePool pool(1);
  const double* joints = nullptr;
  {
    auto state = pool.take();
    state->joints.assign(15, 0.5);
    state->policy = "walk";
    state->move.limit_by(rpc::LimitReason::deadman);
    state->imu = rpc::ImuState{};
    joints = state->joints.data();
  }
  // Counting starts once the first state is back, so the zero below also covers the shared
  // pointer's control block.
  const testing::AllocationCount count;
  auto again = pool.take();
  EXPECT_EQ(count.on_this_thread(), 0u);
  EXPECT_EQ(*again, rpc::RobotState{});
  EXPECT_GE(again->joints.capacity(), 15u);
  again->joints.assign(15, 0.25);
  EXPECT_EQ(again->joints.data(), joints);
}

TEST(StatePool, WhenEveryStateIsHeldFreshOnesComeFromTheHeap) {
  StatePool pool(2);
  std::vector<std::shared_ptr<rpc::RobotState>> held;
  // Five takes exceed the pool's two; a state lent twice would leave the set smaller than the
  // vector.
  for (int i = 0; i < 5; ++i) held.push_back(pool.take());
  std::set<const rpc::RobotState*> distinct;
  for (const auto& s : held) distinct.insert(s.get());
  EXPECT_EQ(distinct.size(), held.size());
}

TEST(StatePool, StatesOutliveThePool) {
  std::shared_ptr<rpc::RobotState> kept;
  {
    StatePool pool(2);
    kept = pool.take();
    kept->policy = "held";
  }
  EXPECT_EQ(kept->policy, "held");
}

}  // namespace
}  // namespace gaitd
