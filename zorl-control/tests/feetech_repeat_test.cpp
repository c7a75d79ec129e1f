// Bring-up reads on a noisy line: what came in damaged is asked again, what
// is silent or refused is not.
#include "zorl_control/body/feetech/feetech_repeat.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "testing/feetech_emulator.hpp"

namespace zorl_control::feetech {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Only the two damaged kinds are worth another request. A silent device sent nothing that could
// have been garbled, and a status error arrives in an intact reply, so asking again is not
// expected for either.
enum class Fault { DamagedOnce, AlwaysDamaged, Silent, StatusError };

struct Case {
  const char* name;
  Fault fault;
  bool succeeds;
  // Requests the bus must have counted by the end, the first one included. With a reply that stays
  // damaged this equals `BRING_UP_TRIES`, so the constant bounds the total number of tries, not
  // the extra ones.
  std::uint64_t requests;
};

const Case CASES[] = {
    {"damaged once", Fault::DamagedOnce, true, 2},
    {"always damaged", Fault::AlwaysDamaged, false, BRING_UP_TRIES},
    {"silent", Fault::Silent, false, 1},
    {"status error", Fault::StatusError, false, 1},
};

// Device 3 misbehaves as the case says; `damaged_once` clears its fault as
// the second request comes in.
void arm(testing::FeetechEmulator& bus, Fault fault) {
  constexpr std::uint8_t id = 3;
  switch (fault) {
    case Fault::DamagedOnce: {
      bus.set_bad_checksum(id, true);
      // The counter is shared with the callback because the bus keeps the callback after `arm`
      // returns, when a local would be gone. The first request still meets the bad checksum, and
      // the second finds the fault cleared.
      auto seen = std::make_shared<std::atomic<int>>(0);
      bus.set_on_request([&bus, seen](const testing::FeetechRequest&) {
        if (++*seen == 2) bus.set_bad_checksum(id, false);
      });
      break;
    }
    case Fault::AlwaysDamaged:
      bus.set_bad_checksum(id, true);
      break;
    case Fault::Silent:
      bus.set_silent(id, true);
      break;
    case Fault::StatusError:
      bus.set_status_byte(id, 0x20);
      break;
  }
}

TEST(FeetechRepeat, SyncReadAsksAgainOnlyForDamagedReplies) {
  const Bytes ids = {1, 2, 3, 4, 5};
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.name);
    testing::FeetechEmulator bus;
    for (std::uint8_t id : ids) bus.set_servo_status(id, 100 * id, 0, 120, 30);
    arm(bus, c.fault);
    auto port = open_port(bus.path(), bus.clock());
    ASSERT_TRUE(port) << port.error().text();

    auto read = sync_read_repeating(*port, 56, 15, ids);

    EXPECT_EQ(read.has_value(), c.succeeds) << (read ? "" : read.error().text());
    EXPECT_EQ(bus.requests(), c.requests);
    const auto log = bus.request_log();
    if (log.size() > 1) {
      // Only the damaged device is asked again.
      EXPECT_EQ(log.back().params, (Bytes{56, 15, 3}));
    }
    if (read) {
      // The second request named device 3 alone, so a full set of five shows that the good replies
      // of the first try were kept and merged with the late one.
      ASSERT_EQ(read->size(), ids.size());
      for (std::uint8_t id : ids) EXPECT_EQ(read->at(id), bus.registers(id, 56, 15));
      EXPECT_TRUE(port->trace.missing_ids.empty());
    } else {
      EXPECT_EQ(port->trace.missing_ids, Bytes{3});
    }
    // The trace covers every try.
    EXPECT_EQ(port->trace.bad_checksums > 0,
              c.fault == Fault::DamagedOnce || c.fault == Fault::AlwaysDamaged);
  }
}

TEST(FeetechRepeat, UnicastReadAsksAgainOnlyWhenItsReplyWasDamaged) {
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.name);
    testing::FeetechEmulator bus;
    const Bytes identity = {0x06, 0x00, 0x00, 0x00, 0xF2};
    bus.set_registers(3, 0, identity);
    arm(bus, c.fault);
    auto port = open_port(bus.path(), bus.clock());
    ASSERT_TRUE(port) << port.error().text();

    auto read = read_registers_repeating(*port, 3, 0, 5);

    // A single device has no partial result to keep: either one try brings the whole reply, or the
    // read fails with the last outcome. The request counts are the same as for the sync read.
    EXPECT_EQ(read.has_value(), c.succeeds) << (read ? "" : read.error().text());
    EXPECT_EQ(bus.requests(), c.requests);
    if (read) {
      EXPECT_EQ(*read, identity);
    }
  }
}

}  // namespace
}  // namespace zorl_control::feetech
