// The Protocol 2.0 wire format: CRC, framing, byte stuffing and the parser.
#include "zorl_control/body/dynamixel/dynamixel_packet.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace zorl_control::dynamixel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The caller owns the parser, since its state runs on between bytes and bad_crcs is read after the
// stream ends.
std::vector<Packet> parse(const Bytes& stream, PacketParser& parser) {
  std::vector<Packet> found;
  for (std::uint8_t b : stream) {
    if (auto p = parser.push(b)) found.push_back(*p);
  }
  return found;
}

TEST(DynamixelCrc, MatchesTheCheckValueAndTheWireExamples) {
  constexpr std::string_view check = "123456789";
  EXPECT_EQ(crc16({reinterpret_cast<const std::uint8_t*>(check.data()), check.size()}), 0xFEE8);
  // A ping of ID 1, and a read of 4 bytes from 132 on ID 1, as they go out.
  EXPECT_EQ(packet(1, PING, {}),
            (Bytes{0xFF, 0xFF, 0xFD, 0x00, 0x01, 0x03, 0x00, 0x01, 0x19, 0x4E}));
  // Numbers go low byte first, so address 132 is 0x84 0x00. The length field counts instruction,
  // parameters and the two CRC bytes: 7 here, 3 for the bare ping.
  EXPECT_EQ(
      packet(1, READ, Bytes{0x84, 0x00, 0x04, 0x00}),
      (Bytes{0xFF, 0xFF, 0xFD, 0x00, 0x01, 0x07, 0x00, 0x02, 0x84, 0x00, 0x04, 0x00, 0x1D, 0x15}));
}

TEST(DynamixelPacket, StuffsEveryHeaderInsideAPacketAndTheParserUndoesIt) {
  struct Case {
    Bytes params;
    std::size_t stuffed;  // FD bytes added
  };
  // A longer run of FF before the FD still makes a header. An FD after a complete header needs no
  // stuffing of its own, and one FF before FD is no header.
  const Case cases[] = {
      {{}, 0},
      {{0xFF, 0xFF, 0xFD}, 1},
      {{0xFF, 0xFF, 0xFD, 0xFD}, 1},
      {{0xFF, 0xFF, 0xFD, 0xFF, 0xFF, 0xFD}, 2},
      {{0xFF, 0xFF, 0xFF, 0xFD, 0x00}, 1},
      {{0xFF, 0xFD, 0xFD, 0xFF}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.params));
    const Bytes wire = packet(7, WRITE, c.params);
    // Ten bytes are fixed: header 4, ID 1, length 2, instruction 1, CRC 2. FF FF FD thus takes 14
    // bytes, with a length field of 7.
    EXPECT_EQ(wire.size(), 10 + c.params.size() + c.stuffed);
    EXPECT_EQ(wire[5] | (wire[6] << 8), static_cast<int>(3 + c.params.size() + c.stuffed));
    PacketParser parser;
    EXPECT_EQ(parse(wire, parser), (std::vector<Packet>{{7, WRITE, c.params}}));
  }
}

TEST(DynamixelParser, SkipsNoiseAndBrokenPacketsAndFindsTheNextOne) {
  const Bytes good = packet(3, STATUS, Bytes{0x00, 0x2A});
  Bytes broken = packet(4, STATUS, Bytes{0x00, 0x01});
  broken[9] ^= 0x40;  // one bit off: the CRC fails

  // The half header runs straight into the broken packet's first FF, which must not be lost with
  // it.
  Bytes stream = {0x00, 0xFF, 0x13, 0xFF, 0xFF, 0xFD};  // noise, a header's start
  stream.insert(stream.end(), broken.begin(), broken.end());
  stream.insert(stream.end(), good.begin(), good.end());
  // Believing a length of 65535 would swallow the good packet behind it.
  const Bytes absurd_length = {0xFF, 0xFF, 0xFD, 0x00, 0x05, 0xFF, 0xFF};
  stream.insert(stream.end(), absurd_length.begin(), absurd_length.end());
  stream.insert(stream.end(), good.begin(), good.end());

  PacketParser parser;
  const auto found = parse(stream, parser);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], (Packet{3, STATUS, {0x00, 0x2A}}));
  EXPECT_EQ(found[1], found[0]);
  EXPECT_EQ(parser.bad_crcs(), 1u);
}

}  // namespace
}  // namespace zorl_control::dynamixel
