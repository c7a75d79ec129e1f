// The Protocol 2.0 client against an emulated bus on a pseudo-terminal.
#include "zorl_control/body/dynamixel/dynamixel_client.hpp"

#include <gtest/gtest.h>

#include "testing/dynamixel_emulator.hpp"
#include "zorl_control/body/dynamixel/dynamixel_packet.hpp"

namespace zorl_control::dynamixel {
namespace {

using testing::DynamixelEmulator;

Client connect(const DynamixelEmulator& bus, bool fast = false) {
  auto line = io::SerialPort::open(bus.path(), 1'000'000);
  if (!line) throw std::runtime_error(line.error());
  return Client(std::move(*line), fast, std::chrono::milliseconds(250));
}

TEST(DynamixelClient, UnicastInstructionsWithAndWithoutEcho) {
  for (bool echo : {false, true}) {
    SCOPED_TRACE(echo);
    DynamixelEmulator bus;
    bus.set_echo(echo);  // a single-wire bus hears its own request first
    Client client = connect(bus);
    auto model = client.ping(20);
    ASSERT_TRUE(model) << model.error().text;
    EXPECT_EQ(*model, DynamixelEmulator::XL330_MODEL);

    // A value holding a header's bytes comes back stuffed and is unstuffed.
    const Bytes tricky = {0xFF, 0xFF, 0xFD, 0x00};
    ASSERT_TRUE(client.write(21, 116, tricky));
    EXPECT_EQ(bus.registers(21, 116, 4), tricky);
    auto read = client.read(21, 116, 4);
    ASSERT_TRUE(read) << read.error().text;
    EXPECT_EQ(*read, tricky);

    ASSERT_TRUE(client.reboot(22));
    EXPECT_EQ(bus.requests().back().instruction, REBOOT);
  }
}

TEST(DynamixelClient, FailuresSayWhatWentWrong) {
  DynamixelEmulator bus;
  bus.set_silent(20, true);
  bus.set_error(21, 0x85);  // alert bit and a data length error
  bus.set_error(22, 0x80);  // alert bit only: the read goes through
  Client client = connect(bus);
  auto silent = client.read(20, 132, 4);
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error().kind, ClientError::Kind::Timeout);
  EXPECT_EQ(silent.error().text, "no reply from id 20 within 250 ms");
  auto refused = client.ping(21);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ClientError::Kind::Device);
  EXPECT_EQ(refused.error().text, "id 21 answered with a data length error (0x85)");
  EXPECT_TRUE(client.read(22, 132, 4));
  auto outside = client.read(23, 250, 10);  // past the control table
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().text, "id 23 answered with an access error (0x07)");
}

TEST(DynamixelClient, PlainAndFastSyncReadGiveTheSameReplies) {
  const Bytes ids = {200, 20, 34, 13};
  for (bool fast : {false, true}) {
    SCOPED_TRACE(fast);
    DynamixelEmulator bus;
    bus.set_value(34, 132, 4, 0x00FDFFFF);  // stuffed inside the reply
    Client client = connect(bus, fast);
    auto replies = client.sync_read(132, 4, ids);
    ASSERT_TRUE(replies) << replies.error().text;
    ASSERT_EQ(replies->size(), 4u);
    for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ((*replies)[i].id, ids[i]);
    EXPECT_EQ((*replies)[1].data, (Bytes{0x00, 0x08, 0x00, 0x00}));  // 2048
    EXPECT_EQ((*replies)[2].data, (Bytes{0xFF, 0xFF, 0xFD, 0x00}));
    EXPECT_EQ(bus.requests().back().instruction, fast ? FAST_SYNC_READ : SYNC_READ);

    // A silent device is simply missing; the others keep their order.
    bus.set_silent(20, true);
    replies = client.sync_read(132, 4, ids);
    ASSERT_TRUE(replies) << replies.error().text;
    ASSERT_EQ(replies->size(), 3u);
    EXPECT_EQ((*replies)[0].id, 200);
    EXPECT_EQ((*replies)[1].id, 34);

    bus.set_error(13, 0x04);
    replies = client.sync_read(132, 4, ids);
    ASSERT_FALSE(replies);
    EXPECT_EQ(replies.error().text, "id 13 answered with a data range error (0x04)");
  }
}

TEST(DynamixelClient, SyncWriteReachesEveryRow) {
  DynamixelEmulator bus;
  Client client = connect(bus);
  const std::vector<WriteRow> rows = {{20, {1, 0, 0, 0}}, {30, {2, 0, 0, 0}}, {10, {3, 0, 0, 0}}};
  ASSERT_TRUE(client.sync_write(116, rows));
  ASSERT_TRUE(client.ping(20));  // replies come in order: the write was heard before this
  EXPECT_EQ(bus.value(20, 116, 4), 1);
  EXPECT_EQ(bus.value(30, 116, 4), 2);
  EXPECT_EQ(bus.value(10, 116, 4), 3);
  const std::vector<WriteRow> ragged = {{20, {1, 0}}, {21, {1}}};
  auto refused = client.sync_write(116, ragged);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "sync write rows differ in width");
}

}  // namespace
}  // namespace zorl_control::dynamixel
