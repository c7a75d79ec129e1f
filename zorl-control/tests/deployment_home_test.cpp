/*
 * Checks that HomeAndGains starts with a default Home pose and firmware P gain, and that the first
 * install replaces both for good. Later installs are refused with an error and leave the values
 * alone, also when several threads install at once.
 */
#include "zorl_control/deployment/deployment_home.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace zorl_control::deployment {
namespace {

const io::Joints kContractHome = {0.01, -0.05, -0.5, 0.02, 0.4, 0.3,   0.3, 0.0,
                                  0.0,  0.0,   0.0,  0.05, 0.5, -0.02, -0.4};

TEST(DeploymentHome, DefaultsUntilInstalledThenSetForGood) {
  HomeAndGains cells;
  EXPECT_EQ(cells.home_pose(), DEFAULT_HOME);
  EXPECT_EQ(cells.firmware_p(), 5);

  ASSERT_TRUE(cells.install(kContractHome, 12));
  EXPECT_EQ(cells.home_pose(), kContractHome);
  EXPECT_EQ(cells.home_pose()[9], 0.0);  // mouth
  EXPECT_EQ(cells.firmware_p(), 12);

  // Even an equal deployment cannot replace it.
  for (const auto& home : {DEFAULT_HOME, kContractHome}) {
    auto again = cells.install(home, 12);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().text, "deployment Home already initialized");
  }
  EXPECT_EQ(cells.home_pose(), kContractHome);
  EXPECT_EQ(cells.firmware_p(), 12);
}

TEST(DeploymentHome, ExactlyOneConcurrentInstallWins) {
  HomeAndGains cells;
  constexpr int kThreads = 8;
  std::vector<int> won(kThreads, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      io::Joints home;
      home.fill(0.1 * i);
      // Pose and gain are both derived from i, so thread 3 installs 0.3 everywhere with gain 4,
      // and a mix of two threads' values would be noticed. The vector holds int because
      // vector<bool> packs its elements into shared bits, which threads may not write at the same
      // time.
      won[i] = cells.install(home, static_cast<std::uint8_t>(i + 1)).has_value();
    });
  }
  for (auto& t : threads) t.join();
  int winners = 0;
  for (int i = 0; i < kThreads; ++i) {
    if (!won[i]) continue;
    ++winners;
    io::Joints expected;
    expected.fill(0.1 * i);
    EXPECT_EQ(cells.home_pose(), expected);
    EXPECT_EQ(cells.firmware_p(), i + 1);
  }
  EXPECT_EQ(winners, 1);
}

TEST(DeploymentHome, DefaultHomeMirrorsTheLegs) {
  // Joint j of the left leg pairs with 10 + j on the right. Index 0, the hip yaw, is equal on both
  // sides instead of negated.
  for (std::size_t j = 1; j < 5; ++j) EXPECT_EQ(DEFAULT_HOME[10 + j], -DEFAULT_HOME[j]);
  EXPECT_EQ(DEFAULT_HOME[10], DEFAULT_HOME[0]);
}

}  // namespace
}  // namespace zorl_control::deployment
