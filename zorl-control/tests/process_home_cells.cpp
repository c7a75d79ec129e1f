// The process-wide cells, in a program of their own: installing them is
// permanent, so no other test may share the process.
#include <gtest/gtest.h>

#include "zorl_control/deployment/deployment_home.hpp"
#include "zorl_control/body/fake_body.hpp"

namespace zorl_control::deployment {
namespace {

TEST(ProcessHome, InstalledOnceForEveryReader) {
  EXPECT_EQ(home_pose(), DEFAULT_HOME);
  EXPECT_EQ(firmware_position_gain(), 5);

  io::Joints home = DEFAULT_HOME;
  home[2] = -0.5;
  ASSERT_TRUE(install_home_and_gains(home, 9));
  EXPECT_EQ(home_pose(), home);
  EXPECT_EQ(firmware_position_gain(), 9);
  // A fake body built now boots at the deployment's Home.
  EXPECT_EQ(io::FakeBody().read()->positions, home);

  auto again = install_home_and_gains(DEFAULT_HOME, 5);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text, "deployment Home already initialized");
  EXPECT_EQ(home_pose(), home);
  EXPECT_EQ(firmware_position_gain(), 9);
}

}  // namespace
}  // namespace zorl_control::deployment
