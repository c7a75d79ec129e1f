// The Dynamixel bus emulator, driven through the real client.
#include "testing/dynamixel_emulator.hpp"

#include <gtest/gtest.h>

#include "zorl_control/body/dynamixel/dynamixel_client.hpp"

namespace testing {
namespace {

using zorl_control::dynamixel::Client;
using zorl_control::io::SerialPort;

// Opens the emulator's path at the given rate with a 250 ms time-out, so that a loaded machine
// does not pass for a silent servo. A failed open throws, because a helper that returns a value
// cannot use the fatal ASSERT macros.
Client connect(const DynamixelEmulator& bus, std::uint32_t baud) {
  auto line = SerialPort::open(bus.path(), baud);
  if (!line) throw std::runtime_error(line.error());
  return Client(std::move(*line), false, std::chrono::milliseconds(250));
}

TEST(DynamixelEmulator, FollowsTheBaudRateTheHostSets) {
  DynamixelEmulator bus;
  for (std::uint32_t baud : {57'600u, 1'000'000u, 115'200u, 9'600u}) {
    Client client = connect(bus, baud);
    EXPECT_EQ(bus.host_baud(), baud);
    // ID 20 answers at 1,000,000 baud alone; at the other three rates the ping has to wait out its
    // time-out.
    EXPECT_EQ(client.ping(20).has_value(), baud == 1'000'000u) << baud;
  }
}

TEST(DynamixelEmulator, AFactoryServoListensAtItsOwnRateUntilToldOtherwise) {
  DynamixelEmulator bus;
  bus.add_factory_servo();
  EXPECT_EQ(bus.baud_of(1), 57'600u);
  EXPECT_EQ(bus.value(1, 9, 1), 250);
  {
    // The inner scope closes this client's line before the next one opens the same path at another
    // rate.
    Client fast = connect(bus, 1'000'000);
    EXPECT_FALSE(fast.ping(1));
  }
  {
    Client slow = connect(bus, 57'600);
    ASSERT_TRUE(slow.ping(1));
    EXPECT_FALSE(slow.ping(20));  // the robot's servos do not hear this rate
    ASSERT_TRUE(slow.write(1, 7, std::vector<std::uint8_t>{12}));  // new ID
    // The new ID holds at once, so the following writes must address 12.
    EXPECT_FALSE(bus.present(1));
    ASSERT_TRUE(bus.present(12));
    ASSERT_TRUE(slow.write(12, 8, std::vector<std::uint8_t>{3}));  // answered at 57,600, then 1 M
    EXPECT_EQ(bus.baud_of(12), 1'000'000u);
    EXPECT_FALSE(slow.ping(12));
  }
  Client fast = connect(bus, 1'000'000);
  EXPECT_TRUE(fast.ping(12));
  const auto log = bus.requests();
  ASSERT_FALSE(log.empty());
  // The log also keeps requests that nobody answered: its first entry is the failed fast ping of
  // ID 1.
  EXPECT_EQ(log.front().baud, 1'000'000u);
  EXPECT_EQ(log.front().id, 1);
}

TEST(DynamixelEmulator, KnobsSilenceRefuseAndKeepAServoFromReturning) {
  DynamixelEmulator bus;
  Client client = connect(bus, 1'000'000);
  bus.set_write_error(20, 84, 0x06);
  // The four bytes cover 82 to 85, and the refusal applies to the whole write: 82 keeps its 0 as
  // well.
  auto refused = client.write(20, 82, std::vector<std::uint8_t>{1, 0, 2, 0});  // touches 84
  ASSERT_FALSE(refused);
  EXPECT_EQ(bus.value(20, 82, 2), 0);
  ASSERT_TRUE(client.write(20, 80, std::vector<std::uint8_t>{5, 0}));
  EXPECT_EQ(bus.value(20, 80, 2), 5);

  bus.set_returns_from_reboot(21, false);
  ASSERT_TRUE(client.reboot(21));
  // The reboot itself is acknowledged; afterwards the servo is silent yet still counts as present.
  EXPECT_FALSE(client.ping(21));
  EXPECT_TRUE(bus.present(21));
}

}  // namespace
}  // namespace testing
