/*
 * Checks the servo bus wire format from both ends: built requests are compared byte for byte with
 * literal packets, and a streaming parser is fed status packets one byte at a time. `status`
 * assembles well-formed replies by hand, and `push_all` runs a stream through a parser and
 * collects what comes out. The parser's counters are checked along with the packets, because they
 * show how rejected input was classed: as a failed checksum, as discarded bytes, or as both. A
 * parser keeps state between bytes, so each stream gets a fresh one.
 */
#include "zorl_control/body/feetech/feetech_packet.hpp"

#include <gtest/gtest.h>

namespace zorl_control::feetech {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes status(std::uint8_t id, std::uint8_t error, Bytes data) {
  // LEN counts the error byte and the checksum besides the data, hence the 2. For `status(3, 0,
  // {0x10, 0x20})` LEN is 4, the sum is 3 + 4 + 0 + 16 + 32 = 55 (0x37), and the checksum is the
  // complement of its low byte, 0xC8.
  const auto len = static_cast<std::uint8_t>(data.size() + 2);
  Bytes p = {0xFF, 0xFF, id, len, error};
  unsigned sum = id + len + error;
  for (std::uint8_t d : data) {
    p.push_back(d);
    sum += d;
  }
  p.push_back(static_cast<std::uint8_t>(~sum));
  return p;
}

std::vector<StatusPacket> push_all(StatusParser& parser, const Bytes& bytes) {
  std::vector<StatusPacket> found;
  for (std::uint8_t b : bytes) {
    if (auto p = parser.push(b)) found.push_back(*p);
  }
  return found;
}

TEST(InstructionPacket, BuildsTheWireBytes) {
  struct Case {
    std::uint8_t id, instruction;
    Bytes params, expected;
  };
  const Case cases[] = {
      // ~(1 + 4 + 2 + 56 + 2) = ~0x41
      {1, READ, {56, 2}, {0xFF, 0xFF, 0x01, 0x04, 0x02, 0x38, 0x02, 0xBE}},
      {BROADCAST_ID,
       SYNC_READ,
       {56, 15, 200, 1},
       {0xFF, 0xFF, 0xFE, 0x06, 0x82, 0x38, 0x0F, 0xC8, 0x01, 0x69}},
      {0, PING, {}, {0xFF, 0xFF, 0x00, 0x02, 0x01, 0xFC}},
  };
  for (const auto& c : cases) {
    auto packet = instruction_packet(c.id, c.instruction, c.params);
    ASSERT_TRUE(packet);
    EXPECT_EQ(Bytes(packet->begin(), packet->end()), c.expected);
  }
  // The largest packet: LEN is one byte and also counts instruction and checksum, so 253 + 2 = 255
  // just fits. The 6 are two header bytes, ID, LEN, instruction and checksum.
  EXPECT_EQ(instruction_packet(1, READ, Bytes(253, 0))->size(), 253u + 6);
}

TEST(InstructionPacket, RefusesId255AndTooManyParams) {
  for (auto [id, count] : {std::pair<int, std::size_t>{255, 0}, {1, 254}, {255, 300}}) {
    auto packet = instruction_packet(static_cast<std::uint8_t>(id), READ, Bytes(count, 0));
    ASSERT_FALSE(packet);
    EXPECT_EQ(packet.error().text(), "bus transaction failed: Feetech invalid ID or packet length");
  }
}

TEST(StatusParser, FindsPacketsAcrossNoiseAndBrokenPackets) {
  const Bytes good = status(3, 0, {0x10, 0x20});
  Bytes bad = status(2, 0, {0x11, 0x22});
  bad.back() ^= 0x01;

  struct Case {
    const char* name;
    Bytes stream;
    std::vector<StatusPacket> packets;
    std::uint64_t bad_checksums, discarded;
  };
  auto join = [](std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  const StatusPacket three{3, 0, {0x10, 0x20}};
  // In the noise case three 0xFF stand in a row, and the parser must give up only the first,
  // keeping the last two as the header. An ID or LEN out of range is discarded without counting as
  // a bad checksum.
  const Case cases[] = {
      {"clean", good, {three}, 0, 0},
      {"noise before the header", join({{0x00, 0x13, 0xFF}, good}), {three}, 0, 3},
      // The bad packet's first byte goes with its checksum failure; the rest
      // are scanned again as noise, and the good packet is still found.
      {"bad checksum then good", join({bad, good}), {three}, 1, bad.size()},
      {"id above 253", join({{0xFF, 0xFF, 0xFE, 0x02, 0x00, 0xFF}, good}), {three}, 0, 6},
      {"len below 2", join({{0xFF, 0xFF, 0x01, 0x01, 0x00}, good}), {three}, 0, 5},
      {"two in a row", join({good, status(4, 0x20, {})}), {three, {4, 0x20, {}}}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StatusParser parser;
    EXPECT_EQ(push_all(parser, c.stream), c.packets);
    EXPECT_EQ(parser.bad_checksums(), c.bad_checksums);
    EXPECT_EQ(parser.discarded(), c.discarded);
  }
}

TEST(StatusParser, ExpectedLenSkipsRepliesOfOtherSizes) {
  // The argument is the LEN to accept: two data bytes plus 2. The first reply is intact, but its 9
  // bytes count as discarded, and its checksum is never held against it.
  StatusParser parser(4);
  Bytes stream = status(5, 0, {1, 2, 3});  // LEN 5: noise to this parser
  const Bytes wanted = status(6, 0, {7, 8});
  stream.insert(stream.end(), wanted.begin(), wanted.end());
  EXPECT_EQ(push_all(parser, stream), (std::vector<StatusPacket>{{6, 0, {7, 8}}}));
  EXPECT_EQ(parser.bad_checksums(), 0u);
  EXPECT_EQ(parser.discarded(), 9u);
}

TEST(StatusParser, OnePacketPerByteKeepsTheRestBuffered) {
  StatusParser parser;
  const Bytes a = status(1, 0, {9});
  const Bytes b = status(2, 0, {8});
  for (std::size_t i = 0; i + 1 < a.size(); ++i) EXPECT_FALSE(parser.push(a[i]));
  EXPECT_EQ(parser.push(a.back()), (StatusPacket{1, 0, {9}}));
  for (std::size_t i = 0; i + 1 < b.size(); ++i) EXPECT_FALSE(parser.push(b[i]));
  EXPECT_EQ(parser.push(b.back()), (StatusPacket{2, 0, {8}}));
}

// The parser holds its bytes in a buffer of its own size: a long stream, the
// longest packets and noise longer than a packet pass through it whole.
TEST(StatusParser, LongStreamsOfLongestPacketsAndNoise) {
  const Bytes longest = status(7, 0, Bytes(MAX_PARAMS, 0x5A));
  const Bytes noise(3 * MAX_PACKET, 0x13);
  Bytes stream;
  std::vector<StatusPacket> expected;
  for (int i = 0; i < 200; ++i) {
    const Bytes& part =
        i % 3 == 0 ? longest : status(static_cast<std::uint8_t>(i % 200), 0, {1, 2});
    stream.insert(stream.end(), part.begin(), part.end());
    StatusPacket packet{static_cast<std::uint8_t>(i % 3 == 0 ? 7 : i % 200), 0, {}};
    // Skips the header, ID, LEN and error byte (5 bytes) and leaves off the checksum, so the
    // length is the packet size less 6.
    packet.data.assign(std::span(part).subspan(5, part.size() - 6));
    expected.push_back(packet);
    if (i % 50 == 0) stream.insert(stream.end(), noise.begin(), noise.end());
  }
  StatusParser parser;
  EXPECT_EQ(push_all(parser, stream), expected);
  // Noise goes in after packets 0, 50, 100 and 150, hence 4 runs. It holds no 0xFF, so it cannot
  // start a header.
  EXPECT_EQ(parser.discarded(), 4 * noise.size());
  EXPECT_EQ(parser.bad_checksums(), 0u);
}

}  // namespace
}  // namespace zorl_control::feetech
