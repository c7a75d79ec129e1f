/*
 * Puts depth frames with chosen receive times into the cell that a DepthTheremin reads and asks
 * for its state at chosen instants, so staleness and the hold are tested without sleeping. Calls
 * to state() build on one another: a hand seen in one call can be held over in a later one, so the
 * order of deliveries and calls matters. While switched off, state() gives nothing at all.
 */
#include "gaitd/theremin/depth_theremin.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zorl/log.hpp"

namespace gaitd::theremin {
namespace {

using namespace std::chrono_literals;
using zorl::log::Capture;

// The tests write their times as offsets from this instant, and no real clock is read.
const zorl::Instant THEREMIN_T0(std::chrono::seconds(500));

// Every zone 300 mm away with status 5: a hand to the default tracker.
DepthFrame hand_frame(zorl::Instant received, std::int16_t mm = 300) {
  return {std::vector<std::int16_t>(64, mm), std::vector<std::uint8_t>(64, 5), received};
}
// Every zone unusable: the hand is gone from this frame.
DepthFrame empty_frame(zorl::Instant received) {
  // The distance is the same as in a hand frame, so status 255 alone makes the zones unusable.
  return {std::vector<std::int16_t>(64, 300), std::vector<std::uint8_t>(64, 255), received};
}

// The cell is declared before the theremin, which is built from it; members are initialised in
// that order.
struct ThereminRig {
  std::shared_ptr<FrameCell> frames = std::make_shared<FrameCell>();
  DepthTheremin theremin{frames, kinematics::HandSettings{}};

  ThereminRig() { theremin.set_enabled(true); }
  void deliver(DepthFrame frame) {
    frames->store(std::make_shared<const DepthFrame>(std::move(frame)));
  }
};

// The text gives the number of usable zones, then each status with its count, the most frequent
// first and a star on the usable ones. With 5 and 9 usable, two zones of 5 and one of 9 make 3.
TEST(ThereminSensor, SummarisesTheZoneStatuses) {
  kinematics::HandSettings settings;
  settings.statuses = {5, 9};
  const std::vector<std::pair<std::vector<std::uint8_t>, std::string>> cases = {
      {{5, 5, 9, 255, 255, 255}, "3 usable · 255:3 5*:2 9*:1"},
      {{}, "0 usable · "},
      {{9}, "1 usable · 9*:1"},
  };
  // One string serves all the cases, so a summary that was appended, or left a tail of the longer
  // text, would fail.
  std::string summary = "a longer text left over from an earlier reading";
  for (const auto& [statuses, text] : cases) {
    sensor_summary(summary, statuses, settings);
    EXPECT_EQ(summary, text);
  }
}

// The limit itself is already too old: a frame is live at 490 ms and gone at 500 ms, for state()
// and frames_live() alike. Switched on but without frames, the theremin still gives a state, with
// a status that says so.
TEST(Theremin, FramesHalfASecondOldCountAsNone) {
  ThereminRig rig;
  auto none = rig.theremin.state(THEREMIN_T0);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, "no depth frames");
  EXPECT_FALSE(none->hand);

  rig.deliver(hand_frame(THEREMIN_T0));
  const auto fresh = rig.theremin.state(THEREMIN_T0 + 490ms);
  ASSERT_TRUE(fresh && fresh->hand);
  EXPECT_FALSE(fresh->held);
  EXPECT_DOUBLE_EQ(fresh->distance_m, 0.3);
  EXPECT_EQ(fresh->zones, 64u);
  EXPECT_EQ(fresh->status, "64 usable · 5*:64");
  EXPECT_TRUE(rig.theremin.frames_live(THEREMIN_T0 + 490ms));

  const auto stale = rig.theremin.state(THEREMIN_T0 + 500ms);
  ASSERT_TRUE(stale);
  EXPECT_EQ(stale->status, "no depth frames");
  EXPECT_FALSE(stale->hand);
  EXPECT_EQ(stale->zones, 0u);
  EXPECT_FALSE(rig.theremin.frames_live(THEREMIN_T0 + 500ms));

  // The hand was forgotten: a frame without it holds nothing over.
  rig.deliver(empty_frame(THEREMIN_T0 + 600ms));
  const auto after = rig.theremin.state(THEREMIN_T0 + 600ms);
  ASSERT_TRUE(after);
  EXPECT_FALSE(after->hand);
  EXPECT_FALSE(after->held);
}

TEST(Theremin, AShortDropoutIsHeldWithTheOldDistance) {
  ThereminRig rig;
  rig.deliver(hand_frame(THEREMIN_T0, 400));
  // This call is needed for more than its check: it is where the theremin sees the hand that it
  // holds later.
  ASSERT_TRUE(rig.theremin.state(THEREMIN_T0)->hand);
  rig.deliver(empty_frame(THEREMIN_T0 + 200ms));
  const auto held = rig.theremin.state(THEREMIN_T0 + 200ms);
  ASSERT_TRUE(held && held->hand);
  EXPECT_TRUE(held->held);
  EXPECT_DOUBLE_EQ(held->distance_m, 0.4);
  rig.deliver(empty_frame(THEREMIN_T0 + 300ms));
  // The hold runs from the last real sighting. If the held reading at 200 ms had renewed it, only
  // 100 ms would have passed by now and the hand would still be there.
  const auto gone = rig.theremin.state(THEREMIN_T0 + 300ms);
  ASSERT_TRUE(gone);
  EXPECT_FALSE(gone->hand) << "past the 250 ms hold";
}

TEST(Theremin, SwitchingLogsOnlyChangesAndOffReadsNothing) {
  Capture log;
  auto frames = std::make_shared<FrameCell>();
  DepthTheremin theremin(frames, {});
  // A fresh frame with a hand in it, so being switched off is the only reason for having no state.
  frames->store(std::make_shared<const DepthFrame>(hand_frame(THEREMIN_T0)));
  EXPECT_FALSE(theremin.state(THEREMIN_T0)) << "off whatever the frames say";
  theremin.set_enabled(true);
  theremin.set_enabled(true);
  theremin.set_enabled(false);
  const auto lines = log.with_message("theremin");
  // Three calls but two lines: the second switch to true changes nothing and is not logged.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].level, zorl::log::Level::warn);
  EXPECT_EQ(lines[0].target, "gaitd::theremin");
  EXPECT_EQ(lines[0].field("active"), "true");
  EXPECT_EQ(lines[1].field("active"), "false");
  EXPECT_FALSE(theremin.state(THEREMIN_T0));
}

}  // namespace
}  // namespace gaitd::theremin
