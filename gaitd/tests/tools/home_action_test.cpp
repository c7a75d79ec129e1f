// The home action of `gaitd init` against the emulated Dynamixel bus.
#include "gaitd/tools/home_action.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "testing/dynamixel_emulator.hpp"
#include "zorl/log.hpp"
#include "zorl_control/deployment/deployment_home.hpp"

namespace gaitd {
namespace {

using std::chrono::milliseconds;
using testing::DynamixelEmulator;
namespace bus = zorl_control::bus;

// The Dynamixel instruction that writes the same registers of several servos in one packet.
constexpr std::uint8_t SYNC_WRITE = 0x83;
// Register addresses in the servo's control table. The tests read them with widths of 1, 2 and 4
// bytes.
constexpr std::uint16_t TORQUE_ENABLE = 64, POSITION_P_GAIN = 84, GOAL_POSITION = 116;

// The emulator with everything `home_command` takes. The member order matters, since `params`
// reads `emulator.path()`. The sleep seam holds `this`, so a rig must stay where it was built and
// not be copied.
struct HomeActionRig {
  DynamixelEmulator emulator;
  zorl::log::Capture log;
  std::vector<zorl::Duration> sleeps;
  // Pauses are recorded instead of slept, so the motion takes no real time and its steps can be
  // counted.
  bring_up::PortSeams seams{
      .dynamixel_sleep = [this](zorl::Duration d) { sleeps.push_back(d); },
      .dynamixel_timeout = milliseconds(250),
  };
  gaitd_params::Params params = [this] {
    auto p = gaitd_params::Params::defaults();
    p.bus.protocol = gaitd_params::BusProtocol::dynamixel;
    p.bus.port = emulator.path();
    // An odd value that the servos can only hold if the configured gain was written to them.
    p.policy.gain = 321;
    return p;
  }();

  // Counts every sync write, whatever register it addresses. The expected number therefore also
  // rules out sync writes other than the poses.
  std::size_t goal_writes() const {
    std::size_t n = 0;
    for (const auto& r : emulator.requests()) n += r.instruction == SYNC_WRITE;
    return n;
  }
};

TEST(HomeAction, OnTheNativeBusItEndsAtOnceOpeningNothing) {
  HomeActionRig rig;
  rig.params.bus.protocol = gaitd_params::BusProtocol::feetech;
  // The bus protocol is checked before the port is opened: status 1, no packet and no log line.
  EXPECT_EQ(home_command(rig.params, milliseconds(100), rig.seams), 1);
  EXPECT_TRUE(rig.emulator.requests().empty());
  EXPECT_TRUE(rig.log.records().empty());
}

TEST(HomeAction, MovesToHomeWithTorqueOnAndTheConfiguredGain) {
  HomeActionRig rig;
  EXPECT_EQ(home_command(rig.params, milliseconds(100), rig.seams), 0);
  // Sync writes have no reply: an answered read after them shows they were heard.
  auto after = bus::DynamixelBus::open(rig.emulator.path(), false, rig.seams.dynamixel_sleep,
                                       rig.seams.dynamixel_timeout);
  // The read goes through a second connection to the same emulator. Its reply proves that the
  // packets before it have been taken in, so the registers may be inspected.
  ASSERT_TRUE(after && after->read_present_positions());

  // `home` and the joint ids share one order: entry i is the angle of the servo
  // `DYNAMIXEL_JOINT_IDS[i]`, converted to raw units for the comparison.
  const auto home = zorl_control::deployment::home_pose();
  for (std::size_t i = 0; i < bus::DYNAMIXEL_JOINT_IDS.size(); ++i) {
    const std::uint8_t id = bus::DYNAMIXEL_JOINT_IDS[i];
    EXPECT_EQ(rig.emulator.value(id, TORQUE_ENABLE, 1), 1) << int(id);
    EXPECT_EQ(rig.emulator.value(id, POSITION_P_GAIN, 2), 321) << int(id);
    EXPECT_EQ(rig.emulator.value(id, GOAL_POSITION, 4), *bus::dynamixel_goal_raw(home[i]))
        << int(id);
  }
  // 100 ms in 20 ms steps: five poses, one step's sleep after each.
  EXPECT_EQ(rig.goal_writes(), 5u);
  // Only pauses of exactly one step are counted, so other pauses recorded through the same seam do
  // not matter.
  EXPECT_EQ(std::count(rig.sleeps.begin(), rig.sleeps.end(), HOME_STEP), 5);
  const auto done = rig.log.with_message("at home pose, torque enabled");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].level, zorl::log::Level::warn);
  // The 100 ms are logged in seconds.
  EXPECT_EQ(done[0].field("duration"), "0.1");
}

TEST(HomeAction, EachFailureIsLoggedAndEndsWithOne) {
  struct Case {
    const char* name;
    std::function<void(DynamixelEmulator&)> fault;
    const char* message;  // empty: the attempt's own waiting line
  };
  // Each fault stops the sequence at a different point. The two refusals concern a single servo,
  // which is enough to fail the whole command.
  const Case cases[] = {
      {"no servo answers",
       [](DynamixelEmulator& e) {
         for (std::uint8_t id : bus::DYNAMIXEL_JOINT_IDS) e.set_silent(id, true);
       },
       ""},
      {"torque refused", [](DynamixelEmulator& e) { e.set_write_error(22, TORQUE_ENABLE, 0x04); },
       "cannot enable torque"},
      {"gain refused", [](DynamixelEmulator& e) { e.set_write_error(20, POSITION_P_GAIN, 0x04); },
       "cannot set the position gain"},
  };
  for (const Case& c : cases) {
    // A new rig for each case, so faults and log records do not carry over.
    HomeActionRig rig;
    c.fault(rig.emulator);
    // Silence is the point of that case: a short time-out keeps it quick.
    if (std::string(c.name) == "no servo answers") rig.seams.dynamixel_timeout = milliseconds(10);
    EXPECT_EQ(home_command(rig.params, milliseconds(40), rig.seams), 1) << c.name;
    // Whatever went wrong, the success line must be missing, as an operator would rely on it.
    EXPECT_TRUE(rig.log.with_message("at home pose, torque enabled").empty()) << c.name;
    // For the silent bus only the status and the missing success line are checked.
    if (*c.message != '\0') {
      const auto lines = rig.log.with_message(c.message);
      ASSERT_EQ(lines.size(), 1u) << c.name;
      EXPECT_EQ(lines[0].level, zorl::log::Level::error);
      if (std::string(c.message) == "cannot set the position gain") {
        EXPECT_EQ(lines[0].field("gain"), "321");
      }
    }
  }
}

}  // namespace
}  // namespace gaitd
