// The monitor's screen state, layout and panel texts, drawn into buffers.
#include <gaitctl/monitor/draw.hpp>
#include <gaitctl/monitor/monitor_state.hpp>
#include <gaitctl/monitor/panels.hpp>
#include <gaitctl/monitor/path_map.hpp>
#include <gaitctl/monitor/run.hpp>
#include <gaitctl/monitor/side_blocks.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_set>

#include "walking_state.hpp"

namespace {

using namespace gaitctl::monitor;
using namespace std::chrono_literals;
using monitor_records::walking_state;
using terminal::Rect;

// One fixed moment for the whole file. Ages and timeouts are tested by passing t0 plus an offset,
// so no test has to sleep.
const Clock::time_point t0 = Clock::now();

// Joins the spans and drops their styles; colours are checked on the spans themselves.
std::string text_of(const terminal::Line& line) {
  std::string out;
  for (const auto& s : line.spans) out += s.text;
  return out;
}

std::string screen_text(const terminal::Buffer& buffer) {
  std::string out;
  for (std::uint16_t y = 0; y < buffer.area().height; ++y) out += buffer.row_text(y) + "\n";
  return out;
}

// Sets just the two fields that the gap counting depends on; the rest of the frame keeps its
// defaults.
rpc::PadFrame frame_after(std::optional<std::int64_t> since_us, bool after_drop = false) {
  rpc::PadFrame f;
  f.since_us = since_us;
  f.after_drop = after_drop;
  return f;
}

TEST(MonitorState, RatesFillTheWindowNewestFirst) {
  // Without a connection failure as the second argument the pad block starts hidden. Tests that
  // pass a text there start with it shown.
  auto state = MonitorState::initial(10, std::nullopt);
  EXPECT_FALSE(state.show_pad);
  for (int i = 0; i < 601; ++i) {
    auto s = walking_state();
    // The rates run from 0.5 to 600.5 and are stored as 1 to 601. Rounding halves to even would
    // turn 600.5 into 600 and fail the checks below.
    s.loop.hz = i + 0.5;  // halves round away from zero
    ASSERT_TRUE(apply_update(state, s, t0));
  }
  EXPECT_EQ(state.states_received, 601u);
  // 601 rates went in and the window holds 600, so the oldest, 1, has dropped out and 2 is now
  // last.
  ASSERT_EQ(state.rate_window.size(), 600u);
  EXPECT_EQ(state.rate_window[0], 601u);
  EXPECT_EQ(state.rate_window[599], 2u);
  EXPECT_EQ(state.rate_peak_hz, 601u);

  // The end of the state stream comes back as an error rather than as a redraw flag, and it
  // carries the reader's text unchanged.
  auto ended = apply_update(state, msg::StreamEnded{{"gaitd closed the connection"}}, t0);
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error(), (gaitctl::ToolError{"gaitd closed the connection", 3}));
}

TEST(MonitorState, PadFrameGapsAreCountedByTheirSize) {
  struct Case {
    std::optional<std::int64_t> since_us;
    bool after_drop;
    std::uint64_t window, over_100, over_500, over_5s, negative, after_drops;
  };
  // Gaps are cut to whole milliseconds before they are compared: 100'999 µs is 100 ms and not over
  // 100, while 101'000 µs is 101 ms and is. The 100 and 500 counters overlap, so 501 ms raises
  // both. From 5001 ms on a gap raises its own counter alone and stays out of the window. The sign
  // has to be tested on the microseconds, since -1 µs divided by 1000 is 0. A frame after a drop
  // counts as that and nothing else, even with a gap of 900 ms.
  const Case cases[] = {
      {100'999, false, 1, 0, 0, 0, 0, 0},   {101'000, false, 1, 1, 0, 0, 0, 0},
      {501'000, false, 1, 1, 1, 0, 0, 0},   {5'000'999, false, 1, 1, 1, 0, 0, 0},
      {5'001'000, false, 0, 0, 0, 1, 0, 0}, {-1, false, 0, 0, 0, 0, 1, 0},
      {900'000, true, 0, 0, 0, 0, 0, 1},    {std::nullopt, false, 0, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    auto state = MonitorState::initial(10, "no gaitd");
    ASSERT_TRUE(apply_update(state, rpc::PadReport{frame_after(c.since_us, c.after_drop)}, t0));
    const auto label = c.since_us ? std::to_string(*c.since_us) : std::string("none");
    // The frame total goes up in every case, including the frame that has no gap to measure.
    EXPECT_EQ(state.pad.frames, 1u) << label;
    EXPECT_EQ(state.pad.gap_window.size(), c.window) << label;
    EXPECT_EQ(state.pad.gaps_over_100ms, c.over_100) << label;
    EXPECT_EQ(state.pad.gaps_over_500ms, c.over_500) << label;
    EXPECT_EQ(state.pad.gaps_over_5s, c.over_5s) << label;
    EXPECT_EQ(state.pad.negative_gaps, c.negative) << label;
    EXPECT_EQ(state.pad.frames_after_drop, c.after_drops) << label;
  }
  auto state = MonitorState::initial(10, "no gaitd");
  ASSERT_TRUE(apply_update(state, rpc::PadReport{frame_after(5'000'999)}, t0));
  // 5'000'999 µs is stored as 5000 ms, the largest gap the window still accepts in these cases.
  EXPECT_EQ(state.pad.gap_window[0], 5000u);
}

TEST(MonitorState, PadReportsFeedTheLinkAndItsImuRecord) {
  auto state = MonitorState::initial(10, "no gaitd");
  EXPECT_EQ(pad_block_rows(state), 8u);
  rpc::pad_report::Attached attached;
  attached.device.name = "pad";
  // The key is already down when the pad attaches, so it must appear in held_keys without any key
  // event.
  attached.device.buttons = {rpc::PadKey{304, "BTN_SOUTH", true}};
  ASSERT_TRUE(apply_update(state, rpc::PadReport{attached}, t0));
  ASSERT_TRUE(apply_update(state, rpc::PadReport{frame_after(10'000)}, t0));
  rpc::pad_report::ImuAttached imu;
  imu.device.name = "imu";
  imu.device.accel_per_g = 8192;
  imu.device.gyro_per_dps = 16;
  ASSERT_TRUE(apply_update(state, rpc::PadReport{imu}, t0));
  EXPECT_EQ(pad_block_rows(state), 20u);  // the block grows its IMU sub-block
  rpc::PadImuBatch batch;
  // With 8192 counts per g, each sample reads 1 g along z and no rotation: a device lying still.
  batch.samples = {rpc::PadImuSample{1, 1000, {0, 0, 8192}, {0, 0, 0}},
                   rpc::PadImuSample{2, 2000, {0, 0, 8192}, {0, 0, 0}}};
  ASSERT_TRUE(apply_update(state, rpc::PadReport{batch}, t0));
  ASSERT_TRUE(state.pad.imu);
  EXPECT_EQ(state.pad.imu->samples_total, 2u);  // the estimator saw the batch
  EXPECT_EQ(state.pad.held_keys, (std::unordered_set<std::uint16_t>{304}));
  EXPECT_EQ(state.pad.frames, 1u);

  // Losing the tap forgets the device and its IMU record, so the block shrinks back from 20 rows
  // to 8 and shows the error as its notice.
  ASSERT_TRUE(apply_update(state, msg::PadError{{"joyd closed the pad tap"}}, t0));
  EXPECT_FALSE(state.pad.device);
  EXPECT_FALSE(state.pad.imu);
  EXPECT_EQ(state.pad.notice, "joyd closed the pad tap");
  EXPECT_EQ(pad_block_rows(state), 8u);
  state.show_pad = false;
  EXPECT_EQ(pad_block_rows(state), 0u);
}

TEST(MonitorState, RedrawFollowsWhatIsShown) {
  auto state = MonitorState::initial(10, std::nullopt);
  // The result says whether the screen must be redrawn. The tof block is hidden, so the answer is
  // false, yet the text is stored and is there when the block is shown.
  EXPECT_EQ(apply_update(state, msg::TofError{{"rangerd closed the depth stream"}}, t0), false);
  EXPECT_EQ(state.tof_error, "rangerd closed the depth stream");
  EXPECT_EQ(apply_update(state, msg::PadError{{"joyd refused the subscription"}}, t0), false);
  state.show_pad = true;
  // IMU batches redraw at most every 33 ms.
  EXPECT_EQ(apply_update(state, rpc::PadReport{rpc::PadImuBatch{}}, t0), true);
  // A batch that comes too early does not restart the interval. The next one is 34 ms after the
  // last redraw but only 14 ms after this one, and it does redraw.
  EXPECT_EQ(apply_update(state, rpc::PadReport{rpc::PadImuBatch{}}, t0 + 20ms), false);
  EXPECT_EQ(apply_update(state, rpc::PadReport{rpc::PadImuBatch{}}, t0 + 34ms), true);
  EXPECT_EQ(apply_update(state, msg::HealthError{{"refused"}}, t0), true);
}

TEST(MonitorKeys, ScrollTogglesAndOrbit) {
  auto state = MonitorState::initial(10, std::nullopt);
  using Key = terminal::Key;
  EXPECT_TRUE(handle_key(state, Key::of(U'q')).quit);
  EXPECT_TRUE(handle_key(state, Key::of(Key::Code::escape)).quit);
  // The same letter does two things: with the second argument true it quits, without it it toggles
  // the camera, as tested further down.
  EXPECT_TRUE(handle_key(state, Key::of(U'c', true)).quit);
  EXPECT_FALSE(handle_key(state, Key::of(U'Q')).redraw);

  handle_key(state, Key::of(Key::Code::page_down));  // page_rows 0 moves one row
  EXPECT_EQ(state.scroll, 1u);
  handle_key(state, Key::of(Key::Code::up));
  // Two steps up from row 1 stop at 0 instead of wrapping around below it.
  handle_key(state, Key::of(U'k'));
  EXPECT_EQ(state.scroll, 0u);

  handle_key(state, Key::of(Key::Code::left));
  // The yaw is kept within one turn, so it reads 2π - 0.95 and not -0.95. The three keys that
  // follow add 0.25 between them.
  EXPECT_NEAR(state.pose_view.orbit_yaw, 2 * M_PI - 0.95, 1e-5);
  handle_key(state, Key::of(U']'));
  handle_key(state, Key::of(Key::Code::right));
  handle_key(state, Key::of(U'['));
  EXPECT_NEAR(state.pose_view.orbit_yaw, 2 * M_PI - 0.7, 1e-5);

  // The old camera error must be gone after the toggles, so a stale text is not shown again. Each
  // toggle also reports the new visibility.
  state.camera_error = "down";
  EXPECT_EQ(handle_key(state, Key::of(U'c')).camera_shown, true);
  EXPECT_EQ(handle_key(state, Key::of(U'c')).camera_shown, false);
  EXPECT_FALSE(state.camera_error);
}

// At 10 Hz a period is 100 ms and the wait is a fifth of it, 20 ms. At 1000 Hz a fifth would be
// 0.2 ms, and the wait is held at 1 ms. A rate of 0 must not lead to a division by zero and gives
// 200 ms.
TEST(MonitorLoop, MessageWaitFollowsTheRate) {
  EXPECT_EQ(message_wait(0), 200ms);
  EXPECT_EQ(message_wait(10), 20ms);
  EXPECT_EQ(message_wait(1000), 1ms);
}

TEST(MonitorLayout, PoseColumnAndPathMapBySize) {
  auto state = MonitorState::initial(10, std::nullopt);
  struct Case {
    std::uint16_t width, height;
    std::optional<std::uint16_t> column;
    bool path;
  };
  // The pose column appears at a width of 110. At 110 and 120 it takes what is left beyond 84
  // columns, 26 and 36; at 200 it is 74 and no longer takes all of that. The path map needs 30
  // rows as well as the column.
  const Case cases[] = {{109, 40, std::nullopt, false},
                        {110, 40, 26, true},
                        {200, 40, 74, true},
                        {120, 29, 36, false},
                        {120, 30, 36, true}};
  for (const auto& c : cases) {
    const auto areas = main_areas(state, Rect{0, 0, c.width, c.height}, 15);
    // A fatal check, because the lines below read areas.pose whenever a column is expected.
    ASSERT_EQ(areas.pose.has_value(), c.column.has_value()) << c.width;
    if (!c.column) continue;
    EXPECT_EQ(areas.pose->width, *c.column) << c.width;
    EXPECT_EQ(areas.path.has_value(), c.path) << c.height;
    if (c.path) {
      EXPECT_EQ(areas.path->height, 12);
      // The map's 12 rows are taken from the pose column itself: at a height of 30 the figure
      // keeps 18.
      EXPECT_EQ(areas.pose->height, c.height - 12);
    } else {
      EXPECT_EQ(areas.pose->height, c.height);
    }
  }
  // Hiding the robot removes the column even on a screen wide enough for it.
  state.show_robot = false;
  EXPECT_FALSE(main_areas(state, Rect{0, 0, 200, 40}, 15).pose);
}

// Returns a reference, so the empty model has to be static to outlive the call.
const std::optional<gaitctl::pose_view::BodyModel>& no_body_model() {
  static const std::optional<gaitctl::pose_view::BodyModel> none;
  return none;
}

TEST(MonitorLayout, WithoutABodyModelThereIsNoPoseColumn) {
  auto state = MonitorState::initial(10, std::nullopt);
  // The state looks its model up through this function pointer, which lets the test take the model
  // away.
  state.body_model = &no_body_model;
  // A robot state is needed first: without one the drawing could be the fallback screen, and the
  // missing titles would prove nothing about the model.
  ASSERT_TRUE(apply_update(state, walking_state(), t0));
  EXPECT_FALSE(main_areas(state, Rect{0, 0, 200, 40}, 15).pose);
  terminal::Buffer buffer(Rect{0, 0, 200, 40});
  draw(state, buffer, t0);
  const std::string screen = screen_text(buffer);
  EXPECT_EQ(screen.find("┌ robot "), std::string::npos) << screen;
  EXPECT_EQ(screen.find("┌ path "), std::string::npos);
}

// Every zone 0.25 m away: the near points fall inside the figure's view.
rpc::TofFrame near_depth_frame() {
  rpc::TofFrame frame;
  frame.rows = 8;
  frame.cols = 8;
  // Both lists hold rows × cols = 64 entries, one for each zone.
  frame.distance_mm.assign(64, 250);
  frame.status.assign(64, 5);
  return frame;
}

// The robot block of a 120 × 40 screen drawn from a fresh state, the depth
// frame having arrived `frame_age` before the drawing (none: no frame).
std::vector<terminal::Cell> robot_block_cells(std::optional<Clock::duration> frame_age) {
  auto state = MonitorState::initial(10, std::nullopt);
  apply_update(state, walking_state(), t0);
  if (frame_age) {
    apply_update(state, near_depth_frame(), t0);
  }
  terminal::Buffer buffer(Rect{0, 0, 120, 40});
  // The frame stays stamped t0 and the clock of the drawing moves on, which gives the frame its
  // age.
  const Clock::time_point now = t0 + frame_age.value_or(Clock::duration{});
  draw(state, buffer, now);
  // Asks for the layout again to find the figure's cells. The area and the count of 15 must match
  // what draw uses, or the wrong cells are compared.
  const auto pose = main_areas(state, buffer.area(), 15).pose;
  std::vector<terminal::Cell> cells;
  // An empty result stands for a missing column. The test rejects it first, since two empty lists
  // would compare equal.
  if (!pose) return cells;
  for (std::uint16_t y = pose->y; y < pose->y + pose->height; ++y)
    for (std::uint16_t x = pose->x; x < pose->x + pose->width; ++x)
      cells.push_back(*buffer.cell(x, y));
  return cells;
}

TEST(MonitorPose, DepthPointsComeOnlyFromAFrameAtMostFourTenthsOld) {
  const auto without = robot_block_cells(std::nullopt);
  ASSERT_FALSE(without.empty());
  const auto painted = std::count_if(without.begin(), without.end(), [](const auto& cell) {
    return cell.symbol == "▀" || cell.symbol == "▄";
  });
  // Counts half-block cells to show that a figure was really painted; otherwise the comparisons
  // could be made on blank blocks.
  EXPECT_GT(painted, 40);
  EXPECT_NE(robot_block_cells(Clock::duration{}), without);
  EXPECT_NE(robot_block_cells(400ms), without);
  // At 500 ms the block must match the one without a frame cell for cell, so old depth points
  // leave no trace. 400 ms still counts as fresh.
  EXPECT_EQ(robot_block_cells(500ms), without);
}

TEST(MonitorJoints, TitleScrollAndCells) {
  // The reach is the same in both units: 0.20 rad is 11.46°, shown as 11.5°. The row range and the
  // scroll hint appear only when fewer rows fit than there are joints.
  EXPECT_EQ(joints_title(15, 15, 0, false), " degrees · bar reaches ±11.5° ");
  EXPECT_EQ(joints_title(15, 7, 0, false), " degrees · bar ±11.5° · 1–7 of 15 · ↑↓ scrolls ");
  EXPECT_EQ(joints_title(15, 15, 0, true), " radians · bar reaches ±0.20 rad ");

  auto state = MonitorState::initial(10, std::nullopt);
  apply_update(state, walking_state(), t0);
  state.scroll = 100;
  // 40 rows: 10 policy, 3 chart when the table leaves less; a 10-row table shows 7.
  terminal::Buffer buffer(Rect{0, 0, 100, 23});
  draw(state, buffer, t0);
  // draw writes back into the state. It stores the rows that fit, 7, and pulls the scroll of 100
  // back to 15 - 7 = 8, so the last page stays full.
  EXPECT_EQ(state.page_rows, 7u);
  EXPECT_EQ(state.scroll, 8u);

  auto robot = walking_state();
  robot.joints[0] = 0.1234;
  // Two more joints than the named ones. Joint 16 is labelled by its index, has no value to
  // compare with, and so shows "-" and "no reading" instead of a deviation.
  robot.joints.resize(17, 0.0);
  const auto degrees = joint_rows(robot, false, joint_row_count(robot));
  ASSERT_EQ(degrees.size(), 17u);
  EXPECT_EQ(text_of(degrees[0][0]), "left_hip_yaw");
  // 0.1234 rad is 7.07°. Degrees get two decimals and radians three.
  EXPECT_EQ(text_of(degrees[0][1]), "+7.07°");
  EXPECT_EQ(text_of(degrees[16][0]), "joint 16");
  EXPECT_EQ(text_of(degrees[16][2]), "-");
  EXPECT_EQ(text_of(degrees[16][4]), "no reading");
  EXPECT_EQ(text_of(joint_rows(robot, true, 15)[0][1]), "+0.123");

  // A NaN reading must stand out and not pass for a small deviation: its bar is bold magenta and
  // the last cell says there is no reading.
  robot.joints[1] = std::numeric_limits<double>::quiet_NaN();
  const auto nan_row = joint_rows(robot, true, 15)[1];
  EXPECT_EQ(nan_row[3].spans[0].style.fg, terminal::colors::magenta);
  EXPECT_TRUE(nan_row[3].spans[0].style.bold);
  EXPECT_EQ(text_of(nan_row[4]), "no reading");
}

TEST(MonitorJoints, DeviationBars) {
  // Each side has 12 cells for 0.2 rad, about 0.017 rad a cell, so -0.2 fills the left side
  // completely.
  const auto full = deviation_bar(-0.2);
  EXPECT_EQ(text_of(full), " " + std::string() + "████████████│············ ");
  EXPECT_EQ(full.spans[2].style.fg, terminal::colors::red);
  const auto over = deviation_bar(-0.21);
  // Past the reach the bar cannot grow, so the blank at the edge becomes a bold arrow.
  EXPECT_EQ(over.spans[0].text, "«");
  EXPECT_TRUE(over.spans[0].style.bold);
  EXPECT_EQ(text_of(deviation_bar(0)), " ············│············ ");
  // The colour changes at the limit itself: 0.049 is green, 0.05 already yellow, and 0.12 already
  // red.
  EXPECT_EQ(deviation_bar(0.049).spans[3].style.fg, terminal::colors::green);
  EXPECT_EQ(deviation_bar(0.05).spans[3].style.fg, terminal::colors::yellow);
  EXPECT_EQ(deviation_bar(0.12).spans[3].style.fg, terminal::colors::red);
  // 1 + 12 + 1 + 12 + 1 columns, whatever the deviation. The width is measured in columns because
  // these symbols take several bytes each.
  EXPECT_EQ(terminal::text_width(text_of(deviation_bar(0.3))), 27u);
}

TEST(MonitorPanels, HeaderStallAndLimits) {
  auto state = MonitorState::initial(10, std::nullopt);
  apply_update(state, walking_state(), t0);
  const auto& robot = *state.robot_state;
  // At 10 Hz a state may be 500 ms old, five periods, before it counts as stalled; 510 ms is too
  // old.
  EXPECT_EQ(text_of(header_line(state, robot, t0 + 500ms)),
            " policy walk · t 12.34 s · 50.0 Hz · missed 0 ");
  const auto stalled = header_line(state, robot, t0 + 510ms);
  EXPECT_EQ(stalled.spans.back().text, "· STALLED 0.5s ");
  EXPECT_EQ(stalled.spans.back().style.fg, terminal::colors::red);
  state.hz = 1000;  // 25 ms
  EXPECT_EQ(header_line(state, robot, t0 + 26ms).spans.back().text, "· STALLED 0.0s ");

  EXPECT_EQ(clamp_reason_text("deadman"), "deadman — no intent arrived recently, velocity zeroed");
  // A reason without an explanation is shown as it came.
  EXPECT_EQ(clamp_reason_text("brownout"), "brownout");

  // The u key is described by the unit it switches to, so radians on screen are offered as
  // degrees.
  state.show_radians = true;
  EXPECT_EQ(text_of(key_help_line(state)),
            " q quits · ↑↓ scrolls · u degrees · p the raw pad · t the tof · c the camera ");
  // Hidden blocks are offered by their key. Of the shown ones only the pad keeps an entry, now
  // worded as hiding it.
  state.show_robot = false;
  state.show_pad = state.show_tof = state.show_camera = true;
  EXPECT_EQ(text_of(key_help_line(state)),
            " q quits · ↑↓ scrolls · u degrees · p hides the pad · d the robot ");

  auto moving = walking_state();
  // Requested and applied speed differ, so the applied value is yellow to show that it was
  // limited.
  moving.move.requested = {0.3, 0, 0};
  moving.move.applied = {0.2, 0, 0};
  const auto row = move_row(moving, false, "vx", "forward", "m/s", 0, false);
  EXPECT_EQ(row.spans[1].text, "   +0.20");
  EXPECT_EQ(row.spans[1].style.fg, terminal::colors::yellow);
}

TEST(MonitorPanels, CapabilitiesAndCamera) {
  // Three cases must stay apart: no answer yet, an answer with no policies and a reason, and an
  // answer with some of them.
  EXPECT_EQ(text_of(capabilities_line(std::nullopt)), " policy · not reported by gaitd ");
  rpc::SubscribeResult none;
  none.unavailable = "no policy set";
  EXPECT_EQ(text_of(capabilities_line(none)), " policy · none loaded — no policy set ");
  rpc::SubscribeResult some;
  some.walk = "walk";
  // The sit policy is listed among the skills, ahead of the named ones, while a missing standing
  // policy is said outright.
  some.sitstand = "sit";
  some.skills = {"wave"};
  EXPECT_EQ(text_of(capabilities_line(some)),
            " policy · walk · no standing policy · skills sit+wave ");

  EXPECT_TRUE(camera_line(std::nullopt).spans.empty());
  gaitctl::CameraStats stats;
  // 27 of 30 fps is exactly nine tenths and passes without remark; at 26.9 the target is added.
  // Drops are mentioned only when there are some.
  stats.fps = 27;
  stats.targetFps = 30;
  stats.consumers = 2;
  EXPECT_EQ(text_of(camera_line(stats)), " camera · 27.0 fps · 2 viewers ");
  stats.fps = 26.9;
  stats.dropped = 4;
  EXPECT_EQ(text_of(camera_line(stats)), " camera · 26.9 fps of 30  · 4 dropped · 2 viewers ");
}

TEST(MonitorPanels, PowerLine) {
  auto state = MonitorState::initial(10, std::nullopt);
  EXPECT_EQ(text_of(power_line(state, 80, t0)), " power   asking gaitd for the battery…");
  // Only the first line of an error fits here, so the text is cut at the line break and the hint
  // is left out.
  state.health_error = "cannot reach gaitd at /x\r\nhint";
  EXPECT_EQ(text_of(power_line(state, 80, t0)),
            " power   no health from gaitd — cannot reach gaitd at /x");

  // Each call replaces the health record and stamps it t0. The age checks below rely on the last
  // call, the one with 30.01 percent.
  const auto battery_style = [&](double percent) {
    rpc::HealthResult h;
    h.healthy = true;
    h.battery = rpc::Battery{7.4, percent};
    apply_update(state, h, t0);
    return power_line(state, 80, t0).spans[1].style;
  };
  // 15 percent still belongs to the red range and 15.1 is yellow.
  EXPECT_EQ(battery_style(15).fg, terminal::colors::red);
  EXPECT_TRUE(battery_style(15).bold);
  EXPECT_EQ(battery_style(15.1).fg, terminal::colors::yellow);
  EXPECT_EQ(battery_style(30.01).fg, terminal::colors::green);
  // The age is left out up to 6 s and appears at 7 s.
  EXPECT_EQ(text_of(power_line(state, 80, t0 + 6s)), " power   batt 7.40 V 30.01%");
  EXPECT_EQ(text_of(power_line(state, 80, t0 + 7s)), " power   batt 7.40 V 30.01% · 7 s old");

  // No battery and no reason are given, so the line has to say both in words instead of leaving
  // gaps.
  rpc::HealthResult h;
  h.healthy = false;
  h.degraded = true;
  h.motors = rpc::MotorThermal{"left_knee", 41.5, 30};
  h.cpu_temp_c = 71.5;
  h.imu = rpc::ImuHealth{true, 30, 25};
  apply_update(state, h, t0);
  const std::string full =
      " power   batt not read yet · degraded: no reason given · orientation frozen — 25 stale "
      "reads · motors 41.5 °C max (left_knee) · cpu 71.5 °C";
  EXPECT_EQ(text_of(power_line(state, 200, t0)), full);
  // Narrow: the secondary spans go first, the warnings stay.
  EXPECT_EQ(
      text_of(power_line(state, 40, t0)),
      " power   batt not read yet · degraded: no reason given · orientation frozen — 25 stale "
      "reads");
  // The limit is converted from 1200000 to 1200 MHz. Throttling also makes the cpu entry a
  // warning: it moves ahead of the motors, where before it came last.
  h.cpu_throttle = rpc::CpuThrottle{0, 0, 1200000, 1800000};
  apply_update(state, h, t0);
  EXPECT_NE(
      text_of(power_line(state, 200, t0)).find(" · cpu 71.5 °C throttled to 1200 MHz · motors"),
      std::string::npos);
}

TEST(MonitorScreen, FallbackAndMainViewTitles) {
  // Starting with a failure and no robot state selects the fallback screen, with the pad block
  // already open.
  auto state = MonitorState::initial(10, "cannot reach gaitd at /run/gaitd.sock: gone");
  terminal::Buffer buffer(Rect{0, 0, 120, 40});
  draw(state, buffer, t0);
  auto screen = screen_text(buffer);
  EXPECT_NE(screen.find("┌ pad · raw input "), std::string::npos) << screen;
  EXPECT_NE(screen.find("┌ monitor "), std::string::npos) << screen;
  EXPECT_NE(screen.find("no gaitd: cannot reach gaitd at /run/gaitd.sock: gone"),
            std::string::npos);
  EXPECT_NE(screen.find("the pad, tof and camera blocks still work — p, t and c toggle them"),
            std::string::npos);

  // The first state switches to the main view. The highest rate is in the middle, so the title
  // must take its range from the whole window and not from its ends.
  for (double hz : {48.0, 50.0, 49.0}) {
    auto s = walking_state();
    s.loop.hz = hz;
    apply_update(state, s, t0);
  }
  EXPECT_EQ(rate_title(state),
            " loop rate · 48–50 Hz over 3 frames · full height 50 Hz · newest right ");
  // Clears the fallback screen's cells, so the searches below see the second drawing alone.
  buffer.reset();
  draw(state, buffer, t0);
  screen = screen_text(buffer);
  EXPECT_NE(screen.find("┌ policy walk · t 12.34 s · 49.0 Hz · missed 0 ─ q quits · ↑↓ scrolls"),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("┌ robot "), std::string::npos);
  EXPECT_NE(screen.find("┌ path "), std::string::npos);
  // One step of no length still gets a map 1 m wide, so the scale does not collapse to zero.
  EXPECT_NE(screen.find(" 1.0 m across "), std::string::npos);
  EXPECT_NE(screen.find(" joints "), std::string::npos);
}

TEST(PathMap, SpacingHalvingAndExtent) {
  PathMap map;
  map.push(0, 0, 0);
  // A point 1 cm from the last one is too close and is dropped; 3 cm is far enough.
  map.push(0.01, 0, 0);
  EXPECT_EQ(map.points.size(), 1u);
  map.push(0.03, 0, 0);
  EXPECT_EQ(map.points.size(), 2u);
  // A NaN position is ignored and leaves the path as it was.
  map.push(std::nan(""), 0, 0);
  EXPECT_EQ(map.points.size(), 2u);
  EXPECT_EQ(map.across_m(), 1.0);

  PathMap walk;
  for (int i = 0; i < 2048; ++i) walk.push(i * 0.03, 0, 0);
  // When the list reaches 2048 points every second one is dropped and the spacing doubles. That
  // leaves 1024 points, 0 to 2046 in steps of two, and the newest, number 2047, is kept on top:
  // 1025. So the path still ends at the robot, and its second point is the one from push 2, at
  // 0.06 m.
  EXPECT_EQ(walk.points.size(), 1025u);
  EXPECT_DOUBLE_EQ(walk.spacing, 0.04);
  EXPECT_EQ(walk.points.back(), (PathPoint{2047 * 0.03, 0}));
  EXPECT_EQ(walk.points[1], (PathPoint{0.06, 0}));

  PathMap far;
  far.push(10, 0, 0);
  far.push(11, 0, 0);
  // The extent includes the origin, so points at 10 and 11 m span 11 m and not 1.
  EXPECT_DOUBLE_EQ(far.across_m(), 11.0);
}

TEST(PathMap, DrawsTheRobotOverTheOrigin) {
  PathMap still;
  still.push(0, 0, 0);
  terminal::Buffer buffer(Rect{0, 0, 10, 5});
  still.draw(Rect{0, 0, 10, 5}, buffer);
  const std::string screen = screen_text(buffer);
  EXPECT_NE(screen.find("●"), std::string::npos) << screen;
  // Robot and origin share a cell, and the robot is drawn last, so the origin's cross must not
  // show.
  EXPECT_EQ(screen.find("+"), std::string::npos) << screen;

  // Facing +y the tick points left of the robot.
  PathMap left;
  left.push(0, 0, M_PI / 2);
  terminal::Buffer turned(Rect{0, 0, 10, 5});
  left.draw(Rect{0, 0, 10, 5}, turned);
  // Row 2 is the middle of five, where the robot stands. The positions compared are byte offsets
  // within one string, so they give the order of the symbols and not their columns.
  const std::string row = turned.row_text(2);
  EXPECT_LT(row.find("⠀") == std::string::npos ? row.find_first_not_of(' ') : 0, row.find("●"))
      << row;

  // Three columns are too few for a map, so draw leaves the area untouched.
  terminal::Buffer small(Rect{0, 0, 3, 5});
  still.draw(Rect{0, 0, 3, 5}, small);
  EXPECT_EQ(screen_text(small), "   \n   \n   \n   \n   \n");
}

}  // namespace
