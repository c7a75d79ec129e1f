// A noisy wire: random reply bytes corrupted for many telemetry cycles.
#include <gtest/gtest.h>

#include <map>

#include "testing/feetech_emulator.hpp"
#include "zorl_control/body/feetech/feetech.hpp"

namespace zorl_control::feetech {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Corrupted cycles whose whole reply reached the port, to be judged; a
// starved machine cuts more cycles short, so it runs more of them, up to the
// limit.
constexpr int kJudged = 8000;
constexpr int kCycleLimit = 40000;

TEST(FeetechReliability, CorruptRepliesNeverPassOneByOneAndCleanCyclesRecover) {
  testing::FeetechEmulatorOptions options;
  options.seed = 20261216;
  testing::FeetechEmulator bus(options);
  bus.set_corruption_rate(0.01);
  // A corrupted cycle would otherwise wait out its 20 ms deadline.
  bus.set_skip_after_corruption(milliseconds(25));
  auto port = open_port(bus.path(), bus.clock());
  ASSERT_TRUE(port) << port.error().text();

  Bytes ids{IMU_ID};
  for (std::uint8_t id = 1; id <= 15; ++id) ids.push_back(id);

  int clean = 0, recovered = 0, corrupted = 0, accepted_corrupt = 0, whole = 0, cut_short = 0;
  std::uint64_t bad_checksums = 0, detectable = 0;
  bool previous_corrupted = false;
  int cycle = 0;
  for (; whole < kJudged && cycle < kCycleLimit; ++cycle) {
    auto result = sync_read(*port, 56, 15, ids, true);
    const auto corruptions = bus.last_corruptions();
    bad_checksums += port->trace.bad_checksums;
    // Only a cycle whose whole transmission reached the port is judged: on
    // a starved machine (sanitizers, a loaded CI) the emulator can fall
    // silent mid-reply for longer than the read's quiet gap, which ends the
    // read as a quiet line on a real bus would.
    const bool whole_transmission = port->trace.rx_bytes == bus.last_reply_bytes();
    if (!whole_transmission) ++cut_short;
    if (corruptions.empty()) {
      ++clean;
      if (!whole_transmission) continue;
      ASSERT_TRUE(result) << "cycle " << cycle << ": " << result.error().text();
      ASSERT_EQ(result->size(), 16u);
      for (std::uint8_t id = 1; id <= 15; ++id)
        ASSERT_EQ(result->at(id), bus.registers(id, 56, 15));
      if (previous_corrupted) ++recovered;
      previous_corrupted = false;
      continue;
    }
    ++corrupted;
    previous_corrupted = true;
    // Per reply packet: how many of its bytes changed, and whether one sits
    // where the checksum must catch it (error byte, data, checksum).
    std::map<std::uint8_t, int> changed;
    std::map<std::uint8_t, bool> in_body;
    for (const auto& c : corruptions) {
      ++changed[c.id];
      if (c.offset >= 4) in_body[c.id] = true;
    }
    std::uint64_t single_in_body = 0;
    bool all_multiple = true;
    for (const auto& [id, count] : changed) {
      if (count == 1 && in_body[id]) ++single_in_body;
      if (count == 1) all_multiple = false;
    }
    // The count is exact only where the port saw the whole transmission
    // before the emulator moved time on.
    if (whole_transmission) {
      ++whole;
      detectable += single_in_body;
      EXPECT_GE(port->trace.bad_checksums, single_in_body) << "cycle " << cycle;
    }
    if (result && whole_transmission) {
      // Only two changes in one packet can cancel in an 8-bit sum.
      ++accepted_corrupt;
      EXPECT_TRUE(all_multiple) << "cycle " << cycle;
    }
  }
  EXPECT_EQ(whole, kJudged) << cut_short << " of " << cycle << " cycles were cut short";
  EXPECT_GT(corrupted, cycle / 2);
  EXPECT_GT(clean, 0);
  EXPECT_GT(recovered, 0);
  EXPECT_GE(bad_checksums, detectable);
  RecordProperty("cycles", cycle);
  RecordProperty("cut_short", cut_short);
  RecordProperty("clean_cycles", clean);
  RecordProperty("accepted_corrupt", accepted_corrupt);
  RecordProperty("bad_checksums", static_cast<int>(bad_checksums));
}

}  // namespace
}  // namespace zorl_control::feetech
