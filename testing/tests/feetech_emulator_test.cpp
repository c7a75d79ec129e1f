// The emulated bus as a raw client on the pseudo-terminal sees it.
#include "testing/feetech_emulator.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds a request or a reply alike, since both have the same frame: `code` is the instruction in
// one and the status byte in the other. The length counts the body plus code and checksum, so a
// body of n bytes makes a packet of n + 6.
Bytes packet(std::uint8_t id, std::uint8_t code, Bytes body) {
  const auto len = static_cast<std::uint8_t>(body.size() + 2);
  Bytes p = {0xFF, 0xFF, id, len, code};
  unsigned sum = id + len + code;
  for (std::uint8_t b : body) {
    p.push_back(b);
    sum += b;
  }
  // The inverted sum is cut to its low byte. For ID 200, code 2 and body {0, 5} the sum is 200 + 4
  // + 2 + 0 + 5 = 211 (0xD3), which gives 0x2C.
  p.push_back(static_cast<std::uint8_t>(~sum));
  return p;
}

class Wire {
 public:
  explicit Wire(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY)) {
    // Fatal assertions cannot be used in a constructor, so a failed open is recorded here and the
    // test runs on.
    EXPECT_GE(fd_, 0);
  }
  ~Wire() { ::close(fd_); }

  void send(const Bytes& bytes) {
    ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }

  // Up to `count` bytes; stops early once the line stays quiet for 200 ms.
  Bytes receive(std::size_t count) {
    Bytes got;
    while (got.size() < count) {
      pollfd pfd{fd_, POLLIN, 0};
      if (::poll(&pfd, 1, 200) <= 0) break;
      std::uint8_t buf[512];
      // Reads no more than is still wanted; surplus bytes stay queued and would turn up in the
      // next receive.
      const ssize_t n = ::read(fd_, buf, std::min(sizeof buf, count - got.size()));
      if (n <= 0) break;
      got.insert(got.end(), buf, buf + n);
    }
    return got;
  }

 private:
  int fd_;
};

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(FeetechEmulator, EchoesAndAnswersReadsWithTheRegisterFile) {
  FeetechEmulator bus;
  Wire wire(bus.path());
  const Bytes read_identity = packet(200, 0x02, {0, 5});
  wire.send(read_identity);
  // 8 bytes of echoed request, then a reply of 5 data bytes and 6 of framing.
  EXPECT_EQ(wire.receive(8 + 11),
            join({read_identity, packet(200, 0x00, {0x06, 0x00, 0x00, 0x00, 0xF2})}));

  bus.set_status_byte(3, 0x20);
  bus.set_registers(3, 10, Bytes{7, 8});
  const Bytes read_three = packet(3, 0x02, {10, 2});
  wire.send(read_three);
  // The status byte set above comes back in the code position of the reply.
  EXPECT_EQ(wire.receive(8 + 8), join({read_three, packet(3, 0x20, {7, 8})}));
  EXPECT_EQ(bus.requests(), 2u);
}

TEST(FeetechEmulator, SyncReadFollowsItsKnobs) {
  FeetechEmulatorOptions options;
  options.servo_ids = {1, 2, 3};
  options.echo = false;
  FeetechEmulator bus(options);
  Wire wire(bus.path());
  bus.set_registers(1, 40, Bytes{11});
  bus.set_registers(2, 40, Bytes{22});
  bus.set_registers(3, 40, Bytes{33});
  // The body is start address, width, then the IDs asked for.
  const Bytes request = packet(254, 0x82, {40, 1, 1, 2, 3, 9});  // 9 is not on the bus

  wire.send(request);
  // Three replies of 7 bytes each; ID 9 adds nothing.
  EXPECT_EQ(wire.receive(21), join({packet(1, 0, {11}), packet(2, 0, {22}), packet(3, 0, {33})}));

  bus.set_reply_order({3, 1});
  bus.set_silent(2, true);
  bus.set_duplicate(1, true);
  bus.set_noise({0x55});
  wire.send(request);
  // One noise byte comes before the replies, then 3, then 1 twice: 1 + 3 × 7 = 22 bytes.
  EXPECT_EQ(wire.receive(22),
            join({{0x55}, packet(3, 0, {33}), packet(1, 0, {11}), packet(1, 0, {11})}));

  bus.set_reply_order({});
  bus.set_silent(2, false);
  bus.set_duplicate(1, false);
  bus.set_noise({});
  bus.set_bad_checksum(2, true);
  wire.send(request);
  Bytes bad = packet(2, 0, {22});
  bad.back() += 1;
  // With the order cleared, replies follow the request again, and only the checksum of ID 2 is off
  // by one (0xE5 for 0xE4).
  EXPECT_EQ(wire.receive(21), join({packet(1, 0, {11}), bad, packet(3, 0, {33})}));
}

TEST(FeetechEmulator, ImuSequenceAdvancesUnlessFrozen) {
  FeetechEmulatorOptions options;
  options.echo = false;
  FeetechEmulator bus(options);
  Wire wire(bus.path());
  const Bytes request = packet(254, 0x82, {56, 15, 200});
  std::vector<int> sequences;
  for (bool frozen : {false, false, true, true, false}) {
    bus.set_imu_sequence_frozen(frozen);
    wire.send(request);
    const Bytes reply = wire.receive(21);
    // Checked before indexing: 15 data bytes and 6 of framing. Data starts at index 5, so byte 12
    // of the block is at 17.
    ASSERT_EQ(reply.size(), 21u);
    sequences.push_back(reply[5 + 12]);
  }
  // The counter moves on after an unfrozen reply, not before it. The second reply leaves it at 3,
  // both frozen ones repeat 3, and the last still shows 3 because its own step comes later.
  EXPECT_EQ(sequences, (std::vector<int>{1, 2, 3, 3, 3}));
}

TEST(FeetechEmulator, RecordsAndAppliesSyncWrites) {
  FeetechEmulatorOptions options;
  options.echo = false;
  FeetechEmulator bus(options);
  Wire wire(bus.path());
  wire.send(packet(254, 0x83, {42, 2, 1, 0x10, 0x20, 2, 0x30, 0x40}));
  // Sync writes get no reply, so this read serves as the barrier: once it is answered, the
  // recorded writes can be inspected. Had the write been answered, those bytes would come first
  // and break the comparison.
  wire.send(packet(1, 0x02, {42, 2}));  // answered after the write is applied
  EXPECT_EQ(wire.receive(8), packet(1, 0, {0x10, 0x20}));
  auto writes = bus.sync_writes();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].start, 42);
  EXPECT_EQ(writes[0].width, 2);
  using Row = std::pair<std::uint8_t, Bytes>;
  EXPECT_EQ(writes[0].rows, (std::vector<Row>{{1, {0x10, 0x20}}, {2, {0x30, 0x40}}}));
  EXPECT_EQ(bus.registers(2, 42, 2), (Bytes{0x30, 0x40}));
}

}  // namespace
}  // namespace testing
