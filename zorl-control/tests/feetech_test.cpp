// The Feetech transport against an emulated bus on a pseudo-terminal.
#include "zorl_control/body/feetech/feetech.hpp"

#include <gtest/gtest.h>

#include "testing/feetech_emulator.hpp"

namespace zorl_control::feetech {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::FeetechEmulator;
using testing::FeetechEmulatorOptions;

const Bytes kJoints = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// The IMU goes first and the joints follow in ascending order. The order matters: `sync_read`
// refuses a list with the IMU ID further back, as `BadRequestsAreRefusedBeforeSending` shows. With
// the 15 joints this makes the 16 IDs that the size and byte counts below rest on.
Bytes telemetry_ids() {
  Bytes ids{IMU_ID};
  for (std::uint8_t id : kJoints) ids.push_back(id);
  return ids;
}

// Hands the port the emulator's clock, so that deadlines and the emulator's delays, jumps and
// slowdown are measured on the same time line. The caller owns the port and must keep `bus` alive
// while using it.
FeetechPort open(const FeetechEmulator& bus, bool read_only = false) {
  auto port =
      read_only ? open_read_only(bus.path(), bus.clock()) : open_port(bus.path(), bus.clock());
  if (!port) ADD_FAILURE() << port.error().text();
  return std::move(*port);
}

// Without the echo the port receives nothing but what the devices and the configured noise send,
// so a test can pin down discarded bytes exactly.
FeetechEmulatorOptions without_echo() {
  FeetechEmulatorOptions options;
  options.echo = false;
  return options;
}

TEST(FeetechPort, OpeningIsExclusiveAndFailuresCarryTheSystemText) {
  FeetechEmulator bus;
  auto first = open_port(bus.path());
  ASSERT_TRUE(first) << first.error().text();
  // The lock is exclusive for both modes: a read-only open is refused too while another port holds
  // the device.
  for (bool read_only : {false, true}) {
    auto second = read_only ? open_read_only(bus.path()) : open_port(bus.path());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().text(),
              "bus transaction failed: Unable to acquire exclusive lock on serial port");
  }
  auto missing = open_port("/nonexistent/ttyS2");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "bus transaction failed: No such file or directory");

  EXPECT_EQ(first->transaction_timeout, milliseconds(30));
  EXPECT_FALSE(first->read_only);
  EXPECT_EQ(first->trace, SyncReadTrace{});
  // Assigning the failed result destroys the port held in `first`, and with it the lock. Without
  // this step the read-only open on the next line would be refused like the ones above.
  first = open_read_only("/nonexistent");  // drops the first port
  auto again = open_read_only(bus.path());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->transaction_timeout, milliseconds(40));
  EXPECT_TRUE(again->read_only);
}

TEST(FeetechRead, SkipsTheEchoAndReturnsTheReply) {
  FeetechEmulator bus;  // echoes every request, as the single wire does
  bus.set_registers(3, 56, Bytes{0x34, 0x12});
  FeetechPort port = open(bus);
  auto data = read_registers(port, 3, 56, 2);
  ASSERT_TRUE(data) << data.error().text();
  EXPECT_EQ(*data, (Bytes{0x34, 0x12}));

  auto identity = read_registers_4ms(port, IMU_ID, 0, 5);
  ASSERT_TRUE(identity) << identity.error().text();
  EXPECT_EQ(*identity, (Bytes{0x06, 0x00, 0x00, 0x00, 0xF2}));
}

TEST(FeetechRead, FailuresNameTheDeviceAndTheCause) {
  FeetechEmulator bus;
  bus.set_status_byte(4, 0x20);
  // `READ` is 0x02, and the error byte of a reply sits where a request has its instruction. With
  // two data bytes the reply also has LEN 4, the same as the request, so only the bytes after it
  // tell the two apart. Taking the reply for an echo would turn this status error into a timeout.
  bus.set_status_byte(5, READ);  // looks like an echo, but the data differ
  bus.set_silent(6, true);
  FeetechPort port = open(bus);
  struct Case {
    std::uint8_t id, start, length;
    bool short_timeout;
    std::string text;
  };
  // Registers are numbered by one byte, so a range may end at 256 at most: 250 + 10 = 260 is
  // refused, while the read of 253 registers from 3 after the loop just fits. A length of 254 is
  // too long in itself, as a reply carries at most 253 data bytes beside the 2 that LEN adds.
  const Case cases[] = {
      {4, 56, 2, false, "bus transaction failed: Feetech ID 4 status error 0x20"},
      {5, 56, 2, false, "bus transaction failed: Feetech ID 5 status error 0x02"},
      {6, 56, 2, false, "bus transaction failed: Feetech ID 6 response timeout"},
      {6, 56, 2, true, "bus transaction failed: Feetech ID 6 response timeout"},
      {1, 250, 10, false, "bus transaction failed: invalid Feetech register range"},
      {1, 0, 0, false, "bus transaction failed: invalid Feetech register range"},
      {1, 0, 254, false, "bus transaction failed: invalid Feetech register range"},
      // No range check here: the device answers the six registers it has.
      {1, 250, 10, true, "Feetech status: expected 10, got 6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto data = c.short_timeout ? read_registers_4ms(port, c.id, c.start, c.length)
                                : read_registers(port, c.id, c.start, c.length);
    ASSERT_FALSE(data);
    EXPECT_EQ(data.error().text(), c.text);
  }
  // The port is still good afterwards.
  EXPECT_TRUE(read_registers(port, 1, 3, 253));
  // Neither ID can name a single device, so `transact` refuses them up front instead of waiting
  // for an answer.
  for (std::uint8_t id : {BROADCAST_ID, std::uint8_t{255}}) {
    auto refused = transact(port, id, READ, Bytes{56, 2}, 2, milliseconds(4));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "bus transaction failed: unicast reply required");
  }
}

TEST(FeetechSyncRead, ReturnsEveryDeviceWhateverTheReplyOrder) {
  FeetechEmulator bus;
  bus.set_servo_status(9, -300, 12, 75, 41);
  FeetechPort port = open(bus);
  // The empty list leaves the emulator's own order in place. The second one reverses the joints
  // and puts the IMU last, so replies must be matched by ID and not by position.
  for (const Bytes& order :
       {Bytes{}, Bytes{15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 200}}) {
    bus.set_reply_order(order);
    const Bytes ids = telemetry_ids();
    auto result = sync_read(port, 56, 15, ids, false);
    ASSERT_TRUE(result) << result.error().text();
    ASSERT_EQ(result->size(), 16u);
    for (std::uint8_t id : kJoints) EXPECT_EQ(result->at(id), bus.registers(id, 56, 15)) << int(id);
    // The IMU block's sequence number moves on after each sample it gave.
    Bytes imu = bus.registers(IMU_ID, 56, 15);
    // The emulator has already moved its counter on when the registers are read back here, so the
    // expected block is one behind. Offset 12 of a block that starts at 56 is register 68. The
    // byte is unsigned, so 0 steps back to 255.
    --imu[12];
    EXPECT_EQ(result->at(IMU_ID), imu);
    // -300 is sent as magnitude and sign bit, low byte first: 300 is 0x012C, so the bytes are 0x2C
    // and 0x01 | 0x80 = 0x81.
    EXPECT_EQ(result->at(9)[0], 300 & 0xFF);
    EXPECT_EQ(result->at(9)[1], 0x80 | (300 >> 8));

    const SyncReadTrace& trace = port.trace;
    EXPECT_EQ(trace.address, 56);
    EXPECT_EQ(trace.length, 15);
    EXPECT_TRUE(trace.missing_ids.empty());
    EXPECT_EQ(trace.bad_checksums, 0u);
    // Each reply is 15 data bytes plus 6 of framing, 21 in all. The echoed request has the same 6
    // plus start, length and 16 IDs. Together that is 336 + 24 = 360 bytes, so the echo counts as
    // received even though it is skipped.
    EXPECT_EQ(trace.rx_bytes, 16u * 21 + 6 + 2 + 16);  // replies and the echo
    EXPECT_TRUE(trace.request_sent);
    EXPECT_FALSE(trace.deadline_exceeded);
    EXPECT_FALSE(trace.complete_but_late);
    EXPECT_FALSE(trace.partial_received);
  }
}

TEST(FeetechSyncRead, EveryReplyAfterTheDeadlineIsCompleteButLate) {
  // A clock that stands still but for the emulator's jump, which comes as
  // the port takes the last reply byte: no scheduling delay can move it.
  FeetechEmulator bus({.slowdown = 0});
  // 25 ms lies past the 20 ms that a telemetry read is given. No device is missing, yet the result
  // must be an error even with partial replies accepted: data that came too late is not handed
  // out.
  bus.set_late_replies(milliseconds(25));
  FeetechPort port = open(bus);
  const Bytes ids = telemetry_ids();
  auto result = sync_read(port, 56, 15, ids, true);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(),
            "bus transaction failed: Feetech Sync Read complete but transaction deadline exceeded");
  EXPECT_TRUE(port.trace.complete_but_late);
  EXPECT_TRUE(port.trace.deadline_exceeded);
  EXPECT_TRUE(port.trace.missing_ids.empty());
  EXPECT_EQ(port.trace.elapsed_us, 25000u);
  EXPECT_EQ(port.trace.rx_bytes, 16u * 21 + 6 + 2 + 16);  // every reply and the echo
}

TEST(FeetechSyncRead, TelemetryAcceptsCleanPartialRepliesOnly) {
  struct Case {
    const char* name;
    std::uint8_t silent;
    Bytes noise;
    bool accept_partial;
    std::uint8_t start, length;
    std::string error;  // empty: partial success
  };
  // The first case is the one that passes, and each of the others changes a single condition. A
  // partial result needs the caller's consent, the telemetry block of 15 registers from 56, an
  // answer from the IMU and not one discarded byte.
  const Case cases[] = {
      {"one joint silent", 7, {}, true, 56, 15, ""},
      {"one discarded byte",
       7,
       {0x00},
       true,
       56,
       15,
       "bus transaction failed: Feetech Sync Read timeout; missing IDs [7]"},
      {"partial not accepted",
       7,
       {},
       false,
       56,
       15,
       "bus transaction failed: Feetech Sync Read timeout; missing IDs [7]"},
      {"imu silent",
       200,
       {},
       true,
       56,
       15,
       "bus transaction failed: Feetech Sync Read timeout; missing IDs [200]"},
      {"not the telemetry block",
       7,
       {},
       true,
       56,
       14,
       "bus transaction failed: Feetech Sync Read timeout; missing IDs [7]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FeetechEmulator bus(without_echo());
    bus.set_silent(c.silent, true);
    bus.set_noise(c.noise);
    FeetechPort port = open(bus);
    const Bytes ids = telemetry_ids();
    auto result = sync_read(port, c.start, c.length, ids, c.accept_partial);
    EXPECT_EQ(port.trace.missing_ids, Bytes{c.silent});
    EXPECT_FALSE(port.trace.deadline_exceeded);  // the quiet line after the replies ended it
    EXPECT_EQ(port.trace.discarded, c.noise.size());
    if (c.error.empty()) {
      ASSERT_TRUE(result) << result.error().text();
      // One of the 16 devices is absent from the map altogether. Callers must look an ID up before
      // using it, as no placeholder is put in.
      EXPECT_EQ(result->size(), 15u);
      EXPECT_FALSE(result->contains(c.silent));
      EXPECT_TRUE(port.trace.partial_received);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().text(), c.error);
      EXPECT_FALSE(port.trace.partial_received);
    }
  }
}

TEST(FeetechSyncRead, AQuietLineAfterTheRepliesEndsTheReadBeforeItsDeadline) {
  struct Case {
    const char* name;
    void (*setup)(FeetechEmulator&);
    std::uint8_t start, length;
    Bytes ids;
    std::string error;  // empty: a partial result
    Bytes missing;
    bool deadline_exceeded;
  };
  const Bytes three = {1, 2, 3};
  // Once something has been heard, silence ends the read early. The message depends on what was
  // heard: a damaged reply gives a checksum error, mere absence a timeout. The torque readback
  // fails although partial results are allowed, because only the telemetry block may be partial.
  const Case cases[] = {
      {"the last joint silent",
       [](FeetechEmulator& b) { b.set_silent(15, true); },
       56,
       15,
       telemetry_ids(),
       "",
       {15},
       false},
      {"a corrupted reply",
       [](FeetechEmulator& b) { b.set_bad_checksum(12, true); },
       56,
       15,
       telemetry_ids(),
       "bus transaction failed: Feetech Sync Read checksum error; missing IDs [12]",
       {12},
       false},
      {"a torque readback",
       [](FeetechEmulator& b) { b.set_silent(3, true); },
       40,
       1,
       kJoints,
       "bus transaction failed: Feetech Sync Read timeout; missing IDs [3]",
       {3},
       false},
      {"every reply corrupted",
       [](FeetechEmulator& b) {
         for (std::uint8_t id : {1, 2, 3}) b.set_bad_checksum(id, true);
       },
       40,
       1,
       three,
       "bus transaction failed: Feetech Sync Read checksum error; missing IDs [1, 2, 3]",
       {1, 2, 3},
       false},
      // Nothing heard: a device may still be slow to start, so the read waits.
      {"no reply at all",
       [](FeetechEmulator& b) {
         for (std::uint8_t id : {1, 2, 3}) b.set_silent(id, true);
       },
       40,
       1,
       three,
       "bus transaction failed: Feetech Sync Read timeout; missing IDs [1, 2, 3]",
       {1, 2, 3},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FeetechEmulator bus(without_echo());
    c.setup(bus);
    FeetechPort port = open(bus);
    auto result = sync_read(port, c.start, c.length, c.ids, true);
    EXPECT_EQ(port.trace.missing_ids, c.missing);
    EXPECT_EQ(port.trace.deadline_exceeded, c.deadline_exceeded);
    if (c.error.empty()) {
      ASSERT_TRUE(result) << result.error().text();
      // 16 requested less 1 missing gives 15. Only the first case gets here, as the others expect
      // an error.
      EXPECT_EQ(result->size(), c.ids.size() - c.missing.size());
      EXPECT_TRUE(port.trace.partial_received);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().text(), c.error);
    }
  }
}

TEST(FeetechSyncRead, DeadlineFollowsTheKindOfRead) {
  struct Case {
    const char* name;
    bool read_only;
    std::uint8_t start, length;
    Bytes ids;
    int delay_ms;  // before the first reply, on the port's clock
    bool answered;
  };
  const Bytes three = {1, 2, 3};
  // The deadline depends on the register block and also on the ID list: register 40 gets 10 ms
  // when all joints are asked, but only 4 ms for three of them, so the same 7 ms delay passes once
  // and fails once. On a read-only port the 40 ms applies instead, which lets a 30 ms delay
  // through.
  const Case cases[] = {
      {"telemetry 20 ms", false, 56, 15, telemetry_ids(), 15, true},
      {"telemetry 20 ms, too slow", false, 56, 15, telemetry_ids(), 25, false},
      {"position readback 10 ms", false, 42, 2, kJoints, 7, true},
      {"torque readback 10 ms", false, 40, 1, kJoints, 7, true},
      {"anything else 4 ms", false, 40, 1, three, 7, false},
      {"read-only 40 ms", true, 40, 1, three, 30, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FeetechEmulatorOptions options;
    options.slowdown = 40;  // a wide margin around every deadline
    FeetechEmulator bus(options);
    // The delay is given in real time while the port's clock runs 40 times slower, so it is scaled
    // up: 15 ms on the port's clock is 600 ms of real time, against a deadline of 800 ms. The
    // first ID in the list is the one held back.
    bus.set_delay(c.ids.front(), std::chrono::milliseconds(c.delay_ms * 40));
    FeetechPort port = open(bus, c.read_only);
    auto result = sync_read(port, c.start, c.length, c.ids, false);
    EXPECT_EQ(result.has_value(), c.answered) << (result ? "" : result.error().text());
  }
}

TEST(FeetechSyncRead, FaultyRepliesFailWithTheFirstError) {
  struct Case {
    const char* name;
    void (*setup)(FeetechEmulator&);
    std::string error;
    Bytes missing;
  };
  // Partial replies are allowed in all these reads, and none of the faults is excused by it. A
  // duplicate fails the read even though nobody is missing, and a device that reports a status
  // error counts as missing although it answered.
  const Case cases[] = {
      {"duplicate",
       [](FeetechEmulator& b) { b.set_duplicate(5, true); },
       "bus transaction failed: unexpected/duplicate Feetech Sync Read reply from ID 5",
       {}},
      {"status byte",
       [](FeetechEmulator& b) { b.set_status_byte(4, 0x20); },
       "bus transaction failed: Feetech ID 4 Sync Read status error 0x20",
       {4}},
      {"two status bytes keep the first",
       [](FeetechEmulator& b) {
         // The faults are set in the opposite order to the replies, so the expected error for ID 3
         // shows that the first reply on the wire decides, not the order of setup.
         b.set_status_byte(11, 0x08);
         b.set_status_byte(3, 0x20);
       },
       "bus transaction failed: Feetech ID 3 Sync Read status error 0x20",
       {3, 11}},
      {"bad checksum",
       [](FeetechEmulator& b) { b.set_bad_checksum(12, true); },
       "bus transaction failed: Feetech Sync Read checksum error; missing IDs [12]",
       {12}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FeetechEmulator bus;
    c.setup(bus);
    FeetechPort port = open(bus);
    const Bytes ids = telemetry_ids();
    auto result = sync_read(port, 56, 15, ids, true);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), c.error);
    EXPECT_EQ(port.trace.missing_ids, c.missing);
    EXPECT_FALSE(port.trace.partial_received);
  }
}

TEST(FeetechSyncRead, BadRequestsAreRefusedBeforeSending) {
  FeetechEmulator bus;
  FeetechPort port = open(bus);
  struct Case {
    std::uint8_t start, length;
    Bytes ids;
    Bytes missing;
  };
  // The expected missing IDs are sorted and free of repeats, whatever the request looked like:
  // {200, 3, 3} gives {3, 200}. Among the limits, 250 + 7 = 257 runs past the last register, and
  // 252 IDs with start and length make 254 parameters, one more than a packet holds.
  const Case cases[] = {
      {56, 15, {1, 200, 2}, {1, 2, 200}},
      {56, 15, {200, 3, 3}, {3, 200}},
      {56, 15, {200, 254}, {200, 254}},
      {56, 0, {1}, {1}},
      {250, 7, {1}, {1}},
      {56, 15, {}, {}},
      {0, 1, Bytes(252, 1), {1}},
  };
  for (const auto& c : cases) {
    auto result = sync_read(port, c.start, c.length, c.ids, true);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(),
              "bus transaction failed: invalid Feetech Sync Read address/length/ID order");
    // A refused request still fills in the trace, with its own address and with every requested ID
    // as missing, so that no figures of an earlier read are left in it.
    EXPECT_FALSE(port.trace.request_sent);
    EXPECT_EQ(port.trace.missing_ids, c.missing);
    EXPECT_EQ(port.trace.address, c.start);
    EXPECT_EQ(port.trace.rx_bytes, 0u);
  }
  const Bytes ids = telemetry_ids();
  ASSERT_TRUE(sync_read(port, 56, 15, ids, false));
  EXPECT_EQ(bus.requests(), 1u);  // only the good one reached the bus
}

TEST(FeetechSyncWrite, SendsRowsAndRefusesBadOnes) {
  FeetechEmulator bus;
  FeetechPort port = open(bus);
  // Each row is an ID and its data, low byte first: 0x0800 is 2048 and 0x0810 is 2064. All rows
  // must have the same width, as a sync write states it once for the whole packet.
  const std::vector<SyncWriteRow> rows = {{1, {0x00, 0x08}}, {2, {0x10, 0x08}}};
  ASSERT_TRUE(sync_write(port, 42, rows));
  // Reading back confirms the write and orders it after the write on the bus.
  auto back = read_registers(port, 2, 42, 2);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, (Bytes{0x10, 0x08}));
  auto writes = bus.sync_writes();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].start, 42);
  EXPECT_EQ(writes[0].width, 2);
  EXPECT_EQ(writes[0].rows[0], (std::pair<std::uint8_t, Bytes>{1, {0x00, 0x08}}));

  struct Case {
    std::uint8_t start;
    std::vector<SyncWriteRow> rows;
    std::string error;
  };
  const std::string bad_row =
      "bus transaction failed: invalid/duplicate sync write ID or mismatched row length";
  // The width is checked as a range as well: 7 bytes from 250 would end at 257. The IMU's ID 200
  // is refused as a row even though it may be read, and so is the broadcast ID.
  const Case cases[] = {
      {42, {}, "bus transaction failed: empty sync write"},
      {42, {{1, {}}}, "bus transaction failed: invalid sync write width"},
      {250, {{1, {0, 0, 0, 0, 0, 0, 0}}}, "bus transaction failed: invalid sync write width"},
      {42, {{200, {1}}}, bad_row},
      {42, {{254, {1}}}, bad_row},
      {42, {{1, {1}}, {1, {2}}}, bad_row},
      {42, {{1, {1}}, {2, {2, 3}}}, bad_row},
  };
  for (const auto& c : cases) {
    auto result = sync_write(port, c.start, c.rows);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), c.error);
  }
}

TEST(FeetechReadOnly, RefusesWritesAndPassesReads) {
  FeetechEmulator bus;
  FeetechPort port = open(bus, true);
  const std::vector<SyncWriteRow> rows = {{1, {0x01}}};
  auto refused = sync_write(port, 40, rows);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "bus transaction failed: read-only motor bus: write instruction refused");
  EXPECT_TRUE(read_registers(port, 1, 56, 15));
  const Bytes ids = telemetry_ids();
  EXPECT_TRUE(sync_read(port, 56, 15, ids, false));
  EXPECT_TRUE(bus.sync_writes().empty());
  // Only the two reads were counted, so the refused write was stopped before it reached the wire.
  EXPECT_EQ(bus.requests(), 2u);

  // The guard also sits in `send_request`, below `sync_write`, so hand-built packets cannot get
  // past it. The first packet ends before its instruction byte and is refused because it cannot be
  // shown to be a read. The second is a complete write whose checksum is right (1 + 3 + 3 + 0x28 =
  // 0x2F, complement 0xD0), so it is the instruction that gets it refused.
  for (const Bytes& packet : {Bytes{0xFF, 0xFF, 1, 2}, Bytes{0xFF, 0xFF, 1, 3, 0x03, 0x28, 0xD0}}) {
    auto sent = send_request(port, packet, port.clock->now() + milliseconds(4));
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().text(),
              "bus transaction failed: read-only motor bus: write instruction refused");
  }
}

}  // namespace
}  // namespace zorl_control::feetech
