/*
 * Checks the axis arithmetic directly and the mapping through a fake input system. The mapping
 * tests plug a described pad into a node, run map_axes on it and compare both the entries and the
 * printed line. Axis descriptions give code, resting value, minimum and maximum, so the resting
 * value is what steers the outcome.
 */
#include "padbridge/axis_map.hpp"

#include <gtest/gtest.h>

#include "console_capture.hpp"
#include "fake_input.hpp"
#include "testing/temp_folder.hpp"

namespace padbridge {
namespace {

using padbridge_test::FakeAxis;
using padbridge_test::FakeDevice;
using padbridge_test::FakeInput;
using padbridge_test::pad_with;

// On the 0..255 stick one step is 65535 / 255 = 257, so 127 gives -32768 + 32639 = -129. Values
// outside the range, -40 and 9000, land on the ends.
TEST(Scaled, MapsTheInputRangeLinearlyAndTruncatesTowardZero) {
  const axis_map stick{ABS_X, ABS_X, 0, 255, -32768, 32767};
  // Inverted output: 512 gives 512 * -255 / 1023 = -127 after truncation, and 255 - 127 = 128.
  const axis_map trigger_high{ABS_GAS, ABS_RZ, 0, 1023, 255, 0};
  // An empty range gives out_min for whatever value comes in, since both values clamp to 7.
  const axis_map flat_axis{ABS_Y, ABS_Y, 7, 7, -32768, 32767};
  const axis_map hat{ABS_HAT0X, ABS_HAT0X, -1, 1, -1, 1};
  struct Case {
    const axis_map& map;
    int value;
    int expected;
  } cases[] = {
      {stick, 0, -32768},
      {stick, 255, 32767},
      {stick, 128, 128},
      {stick, 127, -129},
      {stick, -40, -32768},
      {stick, 9000, 32767},
      {trigger_high, 1023, 0},
      {trigger_high, 0, 255},
      {trigger_high, 512, 128},
      {flat_axis, 7, -32768},
      {flat_axis, 100, -32768},
      {hat, -1, -1},
      {hat, 1, 1},
      {hat, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scaled(c.map, c.value), c.expected)
        << "range " << c.map.in_min << ".." << c.map.in_max << " value " << c.value;
  }
}

// For 0 the offset is 2^31 and the span 2^32 - 1, so the product with 65535 divides to 32767 after
// truncation, and -32768 + 32767 = -1. In 32-bit arithmetic the span alone would overflow.
TEST(Scaled, AFullWidthRangeDoesNotOverflow) {
  const axis_map wide{ABS_X, ABS_X, INT32_MIN, INT32_MAX, -32768, 32767};
  EXPECT_EQ(scaled(wide, INT32_MIN), -32768);
  EXPECT_EQ(scaled(wide, INT32_MAX), 32767);
  EXPECT_EQ(scaled(wide, 0), -1) << "just below the middle, truncated";
}

// Pins the order of ties. The scan leaves ABS_Z first, then swaps ABS_RX with ABS_RZ, which puts
// ABS_RY ahead of ABS_RX although it came after it. A stable sort would fail here.
TEST(SortByCenter, OrdersByErrorWithTheScansExchangeOrderForTies) {
  candidate_axis axes[] = {{ABS_Z, 0}, {ABS_RX, 1000}, {ABS_RY, 1000}, {ABS_RZ, 0}};
  sort_by_center(axes, 4);
  EXPECT_EQ(axes[0].code, ABS_Z);
  EXPECT_EQ(axes[1].code, ABS_RZ);
  EXPECT_EQ(axes[2].code, ABS_RY);
  EXPECT_EQ(axes[3].code, ABS_RX);
}

// One pad on a node of its own, opened as the bridge opens it.
class PadAxes : public ::testing::Test {
 protected:
  // The maps the bridge makes for `pad`, and its "axis map" line.
  axis_maps map(FakeDevice pad) {
    // The number must match the node path opened below.
    input.plug(3, std::move(pad));
    int fd = input.open_node("/dev/input/event3");
    EXPECT_GE(fd, 0);
    axis_maps maps = map_axes(input, fd, capture.console());
    input.close_node(fd);
    line = capture.take();
    return maps;
  }

  // The first entry feeding the given controller axis, or null. The pointer leads into maps, which
  // must outlive it.
  const axis_map* entry_for(const axis_maps& maps, int dst) {
    for (int i = 0; i < maps.n; ++i) {
      if (maps.entries[i].dst == dst) return &maps.entries[i];
    }
    return nullptr;
  }

  ::testing::TempFolder dev{"padbridge-dev"};
  // Members are constructed in declaration order, so the folder has to stand before the input
  // system that takes its path.
  FakeInput input{dev.path()};
  padbridge_test::ConsoleCapture capture;
  std::string line;
};

TEST_F(PadAxes, TellsTheRightStickAndTriggersApartByWhereTheyRest) {
  // 128 in 0..255 has a centre error of 3, which counts as resting in the middle next to axes at
  // an end.
  constexpr FakeAxis z_centred{ABS_Z, 128, 0, 255};
  constexpr FakeAxis rz_centred{ABS_RZ, 128, 0, 255};
  struct Case {
    const char* pad;
    std::vector<FakeAxis> axes;
    const char* line;
    int right_x_src, right_y_src, lt_src, rt_src;  // -1: no entry
  } cases[] = {
      {"brake and gas, sticks on Z/RZ",
       {z_centred, rz_centred, {ABS_BRAKE, 0, 0, 1023}, {ABS_GAS, 0, 0, 1023}},
       "axis map: right-stick=2/5 LT=10 RT=9 (ABS codes)\n",
       ABS_Z,
       ABS_RZ,
       ABS_BRAKE,
       ABS_GAS},
      {"four candidates, RX/RY at their minimum",
       {z_centred, rz_centred, {ABS_RX, 0, 0, 255}, {ABS_RY, 0, 0, 255}},
       "axis map: right-stick=2/5 LT=4 RT=3 (ABS codes)\n",
       ABS_Z,
       ABS_RZ,
       ABS_RY,
       ABS_RX},
      {"only RX/RY",
       {{ABS_RX, 0, 0, 255}, {ABS_RY, 0, 0, 255}},
       "axis map: right-stick=-1/-1 LT=3 RT=4 (ABS codes)\n",
       -1,
       -1,
       ABS_RX,
       ABS_RY},
      {"three candidates: the two least centred are triggers",
       {z_centred, {ABS_RX, 0, 0, 255}, {ABS_RY, 250, 0, 255}},
       "axis map: right-stick=-1/-1 LT=3 RT=4 (ABS codes)\n",
       -1,
       -1,
       ABS_RX,
       ABS_RY},
      {"one candidate",
       {z_centred},
       "axis map: right-stick=-1/-1 LT=-1 RT=-1 (ABS codes)\n",
       -1,
       -1,
       -1,
       -1},
      {"no candidate", {}, "axis map: right-stick=-1/-1 LT=-1 RT=-1 (ABS codes)\n", -1, -1, -1, -1},
      {"brake and gas, one candidate",
       {z_centred, {ABS_BRAKE, 0, 0, 1023}, {ABS_GAS, 0, 0, 1023}},
       "axis map: right-stick=-1/-1 LT=10 RT=9 (ABS codes)\n",
       -1,
       -1,
       ABS_BRAKE,
       ABS_GAS},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.pad);
    // Frees the node that the previous case's pad occupied, as map plugs into the same one.
    input.unplug(3);
    axis_maps maps = map(pad_with(c.axes));
    EXPECT_EQ(line, c.line);
    // ASSERT_NE returns from the lambda alone, so a missing entry fails this check without
    // skipping those after it.
    auto expect_source = [&](int dst, int src) {
      const axis_map* entry = entry_for(maps, dst);
      if (src < 0) {
        EXPECT_EQ(entry, nullptr) << "controller axis " << dst;
      } else {
        ASSERT_NE(entry, nullptr) << "controller axis " << dst;
        EXPECT_EQ(entry->src, src) << "controller axis " << dst;
      }
    };
    expect_source(ABS_RX, c.right_x_src);
    expect_source(ABS_RY, c.right_y_src);
    expect_source(ABS_Z, c.lt_src);
    expect_source(ABS_RZ, c.rt_src);
    // The cases don't list these two axes; they are expected from what pad_with supplies itself,
    // and they must map to themselves in each case.
    expect_source(ABS_X, ABS_X);
    expect_source(ABS_HAT0Y, ABS_HAT0Y);
  }
}

// Uses a pad with sticks, triggers and hats, which yields the full eight entries. The order is
// that of the add calls in map_axes: left stick, right stick, triggers, hats.
TEST_F(PadAxes, EntriesFollowTheOrderOfDiscovery) {
  axis_maps maps = map(pad_with({{ABS_Z, 128, 0, 255},
                                 {ABS_RZ, 128, 0, 255},
                                 {ABS_BRAKE, 0, 0, 1023},
                                 {ABS_GAS, 0, 0, 1023}}));
  const int expected_dst[] = {ABS_X, ABS_Y, ABS_RX, ABS_RY, ABS_Z, ABS_RZ, ABS_HAT0X, ABS_HAT0Y};
  ASSERT_EQ(maps.n, 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(maps.entries[i].dst, expected_dst[i]) << "entry " << i;
  // Entry 0 is ABS_X with the pad's own input range, and entry 6 is the first hat axis, whose
  // output stays -1..1.
  EXPECT_EQ(maps.entries[0].in_min, 0);
  EXPECT_EQ(maps.entries[0].in_max, 255);
  EXPECT_EQ(maps.entries[0].out_min, -32768);
  EXPECT_EQ(maps.entries[0].out_max, 32767);
  EXPECT_EQ(maps.entries[6].out_min, -1);
  EXPECT_EQ(maps.entries[6].out_max, 1);
}

// The rest position needn't be exactly at an end: 1000 lies 23 from the maximum and inverts, while
// 20 lies 20 from the minimum and doesn't.
TEST_F(PadAxes, ATriggerRestingAtItsMaximumIsInverted) {
  struct Case {
    int rest;
    int out_min, out_max;
  } cases[] = {{1023, 255, 0}, {1000, 255, 0}, {0, 0, 255}, {20, 0, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rest);
    input.unplug(3);
    axis_maps maps = map(pad_with({{ABS_Z, 128, 0, 255},
                                   {ABS_RZ, 128, 0, 255},
                                   {ABS_BRAKE, c.rest, 0, 1023},
                                   {ABS_GAS, 0, 0, 1023}}));
    const axis_map* lt = entry_for(maps, ABS_Z);
    ASSERT_NE(lt, nullptr);
    EXPECT_EQ(lt->out_min, c.out_min);
    EXPECT_EQ(lt->out_max, c.out_max);
    // In 0..1023 a rest of 512 is already nearer to the maximum (511 away against 512), so the
    // split matches the comparison in add_trigger_axis.
    int resting_end = c.rest < 512 ? 0 : 1023;
    // Whichever way the trigger rests, the controller must see 0 when it is released and 255 when
    // it is fully pressed.
    EXPECT_EQ(scaled(*lt, resting_end), 0) << "released";
    EXPECT_EQ(scaled(*lt, 1023 - resting_end), 255) << "fully pressed";
  }
}

// Guards the strict comparison: 511 > 511 is false, so the plain 0..255 direction is kept. An odd
// span such as 0..1023 has no whole number midway and could not show this.
TEST_F(PadAxes, ATriggerRestingExactlyMidwayIsNotInverted) {
  // Even span: 0..1022 rests at 511, equally far from both ends.
  axis_maps maps = map(pad_with({{ABS_BRAKE, 511, 0, 1022}, {ABS_GAS, 511, 0, 1022}}));
  const axis_map* lt = entry_for(maps, ABS_Z);
  ASSERT_NE(lt, nullptr);
  EXPECT_EQ(lt->out_min, 0);
  EXPECT_EQ(lt->out_max, 255);
}

// The fixed error keeps such axes behind those with a usable range when candidates are sorted.
TEST_F(PadAxes, AnAxisWithAnEmptyOrUnreadableRangeIsTheLeastCentred) {
  InputSystem& system = input;
  // Minimum and maximum are both 5, a span of 0 that would otherwise be divided by.
  input.plug(4, pad_with({{ABS_RX, 5, 5, 5}}));
  int fd = system.open_node("/dev/input/event4");
  ASSERT_GE(fd, 0);
  EXPECT_EQ(axis_center_error(system, fd, ABS_RX), 1000000);
  EXPECT_EQ(axis_center_error(system, fd, ABS_RY), 1000000) << "not reported";
  // ABS_X isn't listed above, so its reading comes from pad_with: 2 * 128 - 255 = 1, and 1000 /
  // 255 truncates to 3.
  EXPECT_EQ(axis_center_error(system, fd, ABS_X), 3) << "128 of 0..255, a hair past the middle";
  system.close_node(fd);
}

}  // namespace
}  // namespace padbridge
