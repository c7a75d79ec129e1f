/*
 * Tests the raw pad view in two layers: the link state that reports are applied to, and the block
 * drawn from that state. Most tests attach a made-up pad, feed it frames or set its counters
 * directly, then draw into a buffer and compare rows and colours. Time is passed in as a constant,
 * so ages come out exact. The block's height depends on the state: the bottom border is on row 7
 * without an IMU and on row 19 with one.
 */
#include <gaitctl/screens/pad_block.hpp>

#include <gtest/gtest.h>

#include "buffer_text.hpp"

namespace {

using gaitctl::imu_view::PadLink;
using screens_test::cell_at;
using terminal::Color;
namespace colors = terminal::colors;
using Clock = std::chrono::steady_clock;

const Clock::time_point kNow = Clock::time_point(std::chrono::hours(2));

rpc::PadAxis axis(std::uint16_t code, std::string name, std::int32_t min, std::int32_t max,
                  std::int32_t value = 0) {
  return {code, std::move(name), min, max, 0, 0, value};
}

rpc::PadInputDevice pad_device(std::uint16_t bus = 5) {
  rpc::PadInputDevice device;
  device.name = "GameSir Nova";
  device.node = "/dev/input/event5";
  device.bus = bus;
  // The first two axes run to both sides of zero and the last two start at zero, so both shapes of
  // bar turn up in the drawing tests.
  device.axes = {axis(0, "ABS_X", -32768, 32767), axis(1, "ABS_Y", -32768, 32767),
                 axis(2, "ABS_Z", 0, 255), axis(5, "ABS_RZ", 0, 255)};
  // One button is already down, so attaching has a held key to pick up.
  device.buttons = {{304, "BTN_SOUTH", false}, {305, "BTN_EAST", true}};
  return device;
}

PadLink attached(rpc::PadInputDevice device = pad_device()) {
  PadLink pad;
  // The device enters as an Attached report through apply(), so a test starts from the state that
  // attaching leaves behind.
  pad.apply({rpc::pad_report::Attached{std::move(device)}}, kNow);
  return pad;
}

terminal::Buffer draw(const PadLink& pad, std::uint16_t width = 100) {
  // The buffer is exactly as tall as the block asks to be, which puts the bottom border on the
  // last row.
  terminal::Buffer buffer({0, 0, width, gaitctl::imu_view::pad_block_height(pad)});
  gaitctl::imu_view::draw_pad_block(pad, kNow, buffer.area(), buffer);
  return buffer;
}

rpc::PadFrame frame_since(std::optional<std::int64_t> since_us, bool after_drop = false) {
  rpc::PadFrame frame;
  frame.since_us = since_us;
  frame.after_drop = after_drop;
  return frame;
}

TEST(PadLink, GapsAreCountedByHowLongTheyWere) {
  struct Case {
    std::optional<std::int64_t> since_us;
    bool after_drop;
    std::optional<std::uint64_t> in_window;
    std::uint64_t over_100, over_500, over_5s, negative, after_drops;
  };
  // Gaps are cut to whole milliseconds before they are compared: 100'999 µs is 100 and not over
  // the limit, 101'000 µs is 101 and is. A gap of 501 ms counts under both 100 and 500. From 5001
  // ms on a gap is a quiet spell: it goes into over_5s alone and stays out of the window. Negative
  // gaps and frames after a drop stay out too, and a frame that is both raises both counters.
  const Case cases[] = {
      {100'999, false, 100, 0, 0, 0, 0, 0},
      {101'000, false, 101, 1, 0, 0, 0, 0},
      {501'000, false, 501, 1, 1, 0, 0, 0},
      {5'000'999, false, 5000, 1, 1, 0, 0, 0},
      {5'001'000, false, std::nullopt, 0, 0, 1, 0, 0},
      {-1, false, std::nullopt, 0, 0, 0, 1, 0},
      {900'000, true, std::nullopt, 0, 0, 0, 0, 1},
      {-5, true, std::nullopt, 0, 0, 0, 1, 1},
      {std::nullopt, false, std::nullopt, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.since_us.value_or(-999));
    // A new link for each case, so the counters compared below start from zero.
    PadLink pad = attached();
    pad.record_frame(frame_since(c.since_us, c.after_drop), kNow);
    EXPECT_EQ(pad.frames, 1u);
    EXPECT_EQ(pad.frame_at, kNow);
    if (c.in_window) {
      EXPECT_EQ(pad.gap_window, std::deque<std::uint64_t>{*c.in_window});
      EXPECT_EQ(pad.worst_gap_ms, *c.in_window);
    } else {
      EXPECT_TRUE(pad.gap_window.empty());
    }
    EXPECT_EQ(pad.gaps_over_100ms, c.over_100);
    EXPECT_EQ(pad.gaps_over_500ms, c.over_500);
    EXPECT_EQ(pad.gaps_over_5s, c.over_5s);
    EXPECT_EQ(pad.negative_gaps, c.negative);
    EXPECT_EQ(pad.frames_after_drop, c.after_drops);
  }
}

TEST(PadLink, ReportsKeepTheAxesKeysAndWindowCurrent) {
  PadLink pad = attached();
  // Attaching takes the held keys from the button states: 305 was down, 304 was not.
  EXPECT_EQ(pad.held_keys, (std::unordered_set<std::uint16_t>{305}));
  EXPECT_EQ(pad.axis_values.at(2), 0);

  rpc::PadFrame frame = frame_since(10'000);
  frame.socket_dropped = 3;
  // Each event is type, code, value, name. Type 1 presses 304 and releases 305, type 3 moves axis
  // 2, and type 4 must leave keys and axes untouched.
  frame.events = {{1, 304, 1, "BTN_SOUTH"},
                  {1, 305, 0, "BTN_EAST"},
                  {3, 2, 200, "ABS_Z"},
                  {4, 4, 9, "MSC_SCAN"}};
  pad.apply({frame}, kNow);
  EXPECT_EQ(pad.held_keys, (std::unordered_set<std::uint16_t>{304}));
  EXPECT_EQ(pad.axis_values.at(2), 200);
  EXPECT_EQ(pad.axis_values.count(4), 0u);
  EXPECT_EQ(pad.socket_dropped_total, 3u);
  // These gaps run from 0 to 699 µs, so each counts as 0 ms. The window holds 600 entries with the
  // newest in front, so the earlier 10 ms gap has dropped off its far end.
  for (int i = 0; i < 700; ++i) pad.record_frame(frame_since(i), kNow);
  EXPECT_EQ(pad.gap_window.size(), 600u);
  EXPECT_EQ(pad.gap_window.front(), 0u);  // 699 µs, the newest

  // An IMU batch without an attached IMU is dropped; one with it is taken.
  pad.apply({rpc::PadImuBatch{{{1, 10, {0, 0, 1}, {0, 0, 0}}}, 0}}, kNow);
  EXPECT_FALSE(pad.imu);
  pad.apply({rpc::pad_report::ImuAttached{{"Motion", "/dev/input/event6", 1, 1, 8, 2000}}}, kNow);
  pad.apply({rpc::PadImuBatch{{{1, 10, {0, 0, 1}, {0, 0, 0}}}, 0}}, kNow);
  ASSERT_TRUE(pad.imu);
  EXPECT_EQ(pad.imu->samples_total, 1u);

  // Gone: the counters stay for the last-link line.
  pad.apply({rpc::pad_report::Detached{"the pad went away"}}, kNow);
  EXPECT_FALSE(pad.device);
  EXPECT_EQ(pad.notice, "the pad went away");
  // One frame with events and the 700 from the loop.
  EXPECT_EQ(pad.frames, 701u);
  EXPECT_TRUE(pad.imu);
  pad.apply({rpc::pad_report::ImuDetached{"gone"}}, kNow);
  EXPECT_FALSE(pad.imu);

  // Attached again: everything starts afresh.
  pad.fail("joyd closed the pad tap");
  pad.apply({rpc::pad_report::Attached{pad_device()}}, kNow);
  EXPECT_EQ(pad.frames, 0u);
  EXPECT_FALSE(pad.notice);
  EXPECT_FALSE(pad.frame_at);
  EXPECT_TRUE(pad.gap_window.empty());
  EXPECT_EQ(pad.socket_dropped_total, 0u);
}

TEST(PadBlock, WithoutAPadItSaysWhatItWaitsFor) {
  PadLink pad;
  terminal::Buffer buffer = draw(pad);
  EXPECT_PRED_FORMAT2(screens_test::begins_with, buffer.row_text(0), "┌ pad · raw input ────");
  EXPECT_PRED_FORMAT2(screens_test::begins_with, buffer.row_text(1),
                      "│ waiting for joyd to open a pad… ");
  EXPECT_TRUE(cell_at(buffer, 1, "waiting").dim);
  EXPECT_NE(buffer.row_text(2).find(" `gaitctl pad status` says whether a pad is connected and "
                                    "whether joyd is running."),
            std::string::npos);
  EXPECT_PRED_FORMAT2(screens_test::begins_with, buffer.row_text(7),
                      "└ 0 reports · gap ≤100 ms ──");
  EXPECT_TRUE(buffer.row_text(7).ends_with("─ reports intact ┘")) << buffer.row_text(7);

  // The counters are set by hand with no device attached, which is the state a link is in after
  // its pad has gone.
  pad.notice = "joyd closed the pad tap";
  pad.frames = 12;
  pad.worst_gap_ms = 640;
  pad.gaps_over_100ms = 3;
  pad.gaps_over_500ms = 1;
  buffer = draw(pad);
  EXPECT_PRED_FORMAT2(screens_test::begins_with, buffer.row_text(1),
                      "│ no raw pad stream · joyd closed the pad tap ");
  EXPECT_EQ(cell_at(buffer, 1, "joyd closed").fg, colors::yellow);
  EXPECT_PRED_FORMAT2(
      screens_test::begins_with, buffer.row_text(3),
      "│ last link · 12 reports · worst gap 640 ms · over 100 ms 3 · over 500 ms 1  ");
  const auto deadman = screens_test::column_of(buffer, 3, "500 ms 1");
  ASSERT_TRUE(deadman);
  // "500 ms " is seven characters long, so this cell is the count itself. It turns red because one
  // gap went over 500 ms.
  EXPECT_EQ(buffer.cell(*deadman + 7, 3)->fg, colors::red);

  // A connection failure carries its hint on a line of its own: one line here, with a space.
  pad.notice =
      "cannot reach joyd at /run/joyd.sock: No such file or directory (os error 2)\n"
      "is joyd running?";
  buffer = draw(pad, 140);
  EXPECT_PRED_FORMAT2(screens_test::begins_with, buffer.row_text(1),
                      "│ no raw pad stream · cannot reach joyd at /run/joyd.sock: No such file "
                      "or directory (os error 2) is joyd running? ");
  // Five columns in is the "s" of "ms": the label keeps its own colour and the red is confined to
  // the number.
  EXPECT_FALSE(buffer.cell(*deadman + 5, 3)->fg == colors::red);
}

TEST(PadBlock, TheTitleTellsTheBusAndTheIntactness) {
  PadLink bluetooth = attached();
  EXPECT_PRED_FORMAT2(screens_test::begins_with, draw(bluetooth).row_text(0),
                      "┌ pad GameSir Nova · /dev/input/event5 ───");
  // Bus 3 is USB in Linux's input numbering; the default 5 is Bluetooth. The remark about the
  // radio appears just for the wired pad.
  rpc::PadInputDevice usb = pad_device(3);
  usb.unique = "aa:bb";
  PadLink wired = attached(usb);
  // Setting the IMU directly is enough to add its sub-block, which moves the bottom border to row
  // 19.
  wired.imu = gaitctl::imu_view::PadImuState::fresh({"Motion", "/dev/input/event6", 1, 1, 8, 8});
  wired.frames_after_drop = 2;
  wired.negative_gaps = 1;
  terminal::Buffer buffer = draw(wired, 200);
  EXPECT_PRED_FORMAT2(
      screens_test::begins_with, buffer.row_text(0),
      "┌ pad GameSir Nova · /dev/input/event5 · aa:bb · on USB, so there is no radio here · "
      "IMU ─────");
  EXPECT_EQ(cell_at(buffer, 0, "· on USB").fg, colors::yellow);
  EXPECT_EQ(cell_at(buffer, 0, "IMU").fg, colors::magenta);
  EXPECT_NE(buffer.row_text(19).find(" syn_dropped 2 — joyd fell behind, not the radio  the "
                                     "robot's clock stepped 1× ┘"),
            std::string::npos)
      << buffer.row_text(19);
}

TEST(PadBlock, AxesAreBarsOfTheirRange) {
  struct Case {
    rpc::PadAxis axis;
    std::int32_t value;
    std::string bar;
  };
  // A range on both sides of zero gets a centre mark with four cells either way, so −8192, a
  // quarter of the way down, fills one cell. A range from zero fills from the left over nine
  // cells: 128 of 255 is 4.5 cells and shows as five. 90000 lies beyond the range and is held at
  // the full bar. With equal ends there is no span to divide by, and the bar stays empty.
  const Case cases[] = {
      {axis(0, "ABS_X", -32768, 32767), 0, "····│····"},
      {axis(0, "ABS_X", -32768, 32767), 32767, "····│████"},
      {axis(0, "ABS_X", -32768, 32767), -32768, "████│····"},
      {axis(0, "ABS_X", -32768, 32767), -8192, "···█│····"},  // −1.5 eighths: away from zero
      {axis(0, "ABS_X", -32768, 32767), 90000, "····│████"},
      {axis(2, "ABS_Z", 0, 255), 255, "█████████"},
      {axis(2, "ABS_Z", 0, 255), 0, "·········"},
      {axis(2, "ABS_Z", 0, 255), 128, "█████····"},
      {axis(2, "ABS_Z", 5, 5), 5, "·········"},  // no range
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gaitctl::imu_view::axis_bar(c.axis, c.value), c.bar) << c.value;
  }
}

TEST(PadBlock, TheGridShowsWhatFitsAndSaysWhatItLeftOut) {
  PadLink pad = attached();
  // The device still lists axis 5 but its value is now unknown, which the wide drawing shows as a
  // dim name and a dash.
  pad.axis_values.erase(5);
  pad.axis_values[0] = 32767;
  // The grid has three rows, and a grid column takes 24 cells. At 40 columns one fits, so X, Y and
  // Z are shown.
  terminal::Buffer narrow = draw(pad, 40);
  EXPECT_EQ(narrow.row_text(3), "│ X     ····│████   32767              │");
  EXPECT_EQ(narrow.row_text(4), "│ Y     ····│····       0              │");
  EXPECT_EQ(narrow.row_text(5), "│ Z     ·········       0              │");
  // Eight axes in 60 columns: two grid columns, six shown, and the note.
  rpc::PadInputDevice many = pad_device();
  // Four more axes make eight.
  for (std::uint16_t code = 16; code < 20; ++code)
    many.axes.push_back(axis(code, "ABS_HAT", -1, 1));
  EXPECT_PRED_FORMAT2(screens_test::begins_with, draw(attached(many), 60).row_text(7),
                      "└ 0 reports · gap ≤100 ms · 6 of 8 axes ─");

  terminal::Buffer wide = draw(pad, 100);
  // With room for four grid columns the axes run along the first row, so Y stands beside X instead
  // of below it.
  EXPECT_PRED_FORMAT2(screens_test::begins_with, wide.row_text(3),
                      "│ X     ····│████   32767 Y     ····│····       0 ");
  EXPECT_TRUE(wide.row_text(3).ends_with(" RZ" + std::string(20, ' ') + "-  │"))
      << wide.row_text(3);
  EXPECT_TRUE(cell_at(wide, 3, "RZ").dim);
  EXPECT_EQ(cell_at(wide, 3, "····│████").fg, colors::cyan);
  EXPECT_EQ(wide.row_text(7).find("axes"), std::string::npos);
}

TEST(PadBlock, HeldKeysAreNamedAndSorted) {
  PadLink pad = attached();
  EXPECT_PRED_FORMAT2(screens_test::begins_with, draw(pad).row_text(6), "│ held     BTN_EAST  ");
  // 9999 is not among the device's buttons, so it is written as type and code. The order is that
  // of the text: "1:9999" comes before "BTN_SOUTH" although its code is higher.
  pad.held_keys = {304, 9999};
  const terminal::Buffer buffer = draw(pad);
  EXPECT_PRED_FORMAT2(screens_test::begins_with, buffer.row_text(6),
                      "│ held     1:9999 BTN_SOUTH  ");
  EXPECT_EQ(cell_at(buffer, 6, "1:9999").fg, colors::green);
  pad.held_keys.clear();
  EXPECT_PRED_FORMAT2(screens_test::begins_with, draw(pad).row_text(6), "│ held     none  ");
}

TEST(PadBlock, TheCadenceRowShowsRateAgeAndGaps) {
  struct Age {
    int ms;
    std::string text;
    terminal::Style style;
  };
  // One age from each band, plus 100 ms, which is still green. Past five seconds the warning
  // colours give way to dim text, just as a gap that long is counted as a quiet spell and not as a
  // late report.
  const Age ages[] = {
      {80, "80 ms ago", terminal::Style{}.foreground(colors::green)},
      {100, "100 ms ago", terminal::Style{}.foreground(colors::green)},
      {300, "300 ms ago — sticky", terminal::Style{}.foreground(colors::yellow)},
      {2000, "2000 ms ago — past the 500 ms deadman",
       terminal::Style{}.foreground(colors::red).set_bold()},
      {6000, "6000 ms ago — the sticks are still", terminal::Style{}.set_dim()},
  };
  for (const Age& age : ages) {
    const terminal::Span span =
        gaitctl::imu_view::frame_age(kNow - std::chrono::milliseconds(age.ms), kNow);
    EXPECT_EQ(span.text, age.text);
    EXPECT_EQ(span.style, age.style) << age.ms;
  }
  EXPECT_EQ(gaitctl::imu_view::frame_age(std::nullopt, kNow).text, "nothing yet");

  // 1000 / 16 ms is 62.5 reports a second.
  std::deque<std::uint64_t> gaps(150, 16);
  EXPECT_EQ(gaitctl::imu_view::frame_rate(gaps).text, "62.5/s");
  // The front is the newest end. The mean of the first hundred is now 10 ms, so 100/s; over the
  // whole 150 it would be 12 ms, or about 83/s.
  std::fill_n(gaps.begin(), 100, 10);  // only the newest hundred count
  EXPECT_EQ(gaitctl::imu_view::frame_rate(gaps).text, "100/s");
  EXPECT_EQ(gaitctl::imu_view::frame_rate({}).text, "—");
  // Gaps that add up to zero have no rate, so this takes the same dash as an empty window instead
  // of dividing by zero.
  EXPECT_EQ(gaitctl::imu_view::frame_rate({0, 0}).text, "—");

  PadLink pad = attached();
  EXPECT_PRED_FORMAT2(screens_test::begins_with, draw(pad).row_text(1),
                      "│ cadence  nothing yet — an evdev pad sends nothing until it moves  ");
  for (int i = 0; i < 3; ++i)
    pad.record_frame(frame_since(10'000), kNow - std::chrono::milliseconds(80));
  // The 5001 ms pause enters neither the window nor the worst gap: the row still says 100/s and 10
  // ms, and the pause appears as one quiet spell.
  pad.record_frame(frame_since(5'001'000), kNow - std::chrono::milliseconds(80));
  const terminal::Buffer buffer = draw(pad, 120);
  EXPECT_PRED_FORMAT2(
      screens_test::begins_with, buffer.row_text(1),
      "│ cadence  100/s while driving · last 80 ms ago · worst 10 ms · over 100 ms 0 · over "
      "500 ms 0 · 1 quiet spells  ");
  EXPECT_EQ(cell_at(buffer, 1, "100/s").fg, colors::cyan);
  // The gap strip: three short gaps at the right edge, raised to 13 ms.
  EXPECT_PRED_FORMAT2(screens_test::begins_with, buffer.row_text(2), "│ gap ms    ");
  EXPECT_TRUE(buffer.row_text(2).ends_with("▁▁▁│")) << buffer.row_text(2);
}

TEST(PadBlock, TheImuSubBlockShowsTiltRatesAndBias) {
  PadLink pad = attached();
  // The scales are 1000 counts per g and 10 counts per °/s, which the samples further down rely
  // on.
  pad.apply({rpc::pad_report::ImuAttached{
                {"Pad Motion Sensors", "/dev/input/event6", 1000, 10, 8000, 20000}}},
            kNow);
  terminal::Buffer buffer = draw(pad, 140);
  EXPECT_PRED_FORMAT2(screens_test::begins_with, buffer.row_text(7),
                      "│┌ imu Pad Motion Sensors · waiting for samples ──");
  EXPECT_EQ(buffer.cell(1, 7)->fg, colors::magenta);
  EXPECT_PRED_FORMAT2(
      screens_test::begins_with, buffer.row_text(19),
      "└ 0 reports · gap ≤100 ms ─────────────────────────────────────────────────");
  EXPECT_NE(buffer.row_text(18).find(" 0 samples · /dev/input/event6 · yellow bar = front edge "),
            std::string::npos);
  // Left half 48 columns for the model, the text beside it.
  EXPECT_NE(buffer.row_text(8).find(
                " tilt  pitch   +0.0°  roll   +0.0°  yaw   +0.0° (gyro only, drifts)"),
            std::string::npos)
      << buffer.row_text(8);
  EXPECT_NE(buffer.row_text(9).find(" accel   +0.00   +0.00   +0.00 g   |a| 0.00 g"),
            std::string::npos);
  EXPECT_NE(buffer.row_text(10).find(" gyro    +0.00   +0.00   +0.00 °/s"), std::string::npos);
  EXPECT_EQ(cell_at(buffer, 11, "learning").fg, colors::yellow);
  EXPECT_TRUE(cell_at(buffer, 12, " axes  +X front").dim);

  // The model is drawn in the left part, level: something coloured there.
  bool drawn = false;
  // Rows 8 to 17 and columns 2 to 49 are the model's 48-column half inside the inner frame, clear
  // of the text beside it.
  for (std::uint16_t y = 8; y < 18; ++y) {
    for (std::uint16_t x = 2; x < 50; ++x) {
      const std::string& symbol = buffer.cell(x, y)->symbol;
      drawn = drawn || symbol == "▀" || symbol == "▄";
    }
  }
  EXPECT_TRUE(drawn);

  rpc::PadImuBatch still;
  // 51 samples, 10 ms apart, cover the full half second that learning the bias takes; ending at
  // 490'000 would leave it unlearned. Gravity reads 1000 counts, or 1 g, and the gyro's 10 and −20
  // counts are the +1.00 and −2.00 °/s expected in the bias row.
  for (std::uint64_t t = 0; t <= 500'000; t += 10'000)
    still.samples.push_back({t, t, {0, 0, 1000}, {10, -20, 0}});
  still.socket_dropped = 2;
  pad.apply({still}, kNow);
  buffer = draw(pad, 140);
  EXPECT_NE(buffer.row_text(7).find(" · 100 Hz "), std::string::npos) << buffer.row_text(7);
  EXPECT_NE(buffer.row_text(11).find(
                " bias    +1.00   -2.00   +0.00 °/s settled — removed from the rates above"),
            std::string::npos)
      << buffer.row_text(11);
  EXPECT_NE(buffer.row_text(13).find(" 2 samples dropped reaching this view"), std::string::npos);
}

TEST(PadBlock, ThePadModelNeedsRoom) {
  const auto imu = gaitctl::imu_view::PadImuState::fresh({"m", "n", 1, 1, 1, 1});
  terminal::Buffer buffer({0, 0, 10, 5});
  // Five columns are too narrow and, in the next call, two rows too low: either way nothing is
  // drawn. Six by three is enough.
  gaitctl::imu_view::draw_pad_model(imu, {0, 0, 5, 5}, buffer);
  gaitctl::imu_view::draw_pad_model(imu, {0, 0, 10, 2}, buffer);
  for (std::uint16_t y = 0; y < 5; ++y) EXPECT_EQ(buffer.row_text(y), "          ");
  gaitctl::imu_view::draw_pad_model(imu, {0, 0, 6, 3}, buffer);
  EXPECT_NE(buffer.row_text(1), "          ");
}

}  // namespace
