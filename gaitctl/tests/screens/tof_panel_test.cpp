/*
 * Checks the depth sensor panel from the inside out: the text and style of one zone, how many
 * zones fit an area, then the bordered panel with its title, matrix and footer. TofPanelRig holds
 * the panel's inputs and draws them into a new buffer, so a test sets some fields, draws, changes
 * one and draws again. The expected rows count the border: buffer row 0 is the title, row 1 the
 * first matrix row and, at the default height, row 9 the footer.
 */
#include <gaitctl/screens/tof_panel.hpp>

#include <gtest/gtest.h>

#include "buffer_text.hpp"

namespace {

using gaitctl::monitor::ZoneClass;
using screens_test::cell_at;
using terminal::Color;
namespace colors = terminal::colors;
using Clock = std::chrono::steady_clock;

rpc::TofFrame frame_of(std::vector<std::uint16_t> mm, std::vector<std::uint8_t> status) {
  rpc::TofFrame frame;
  // The size is fixed at 8 by 8 whatever the vectors hold, so short vectors make a frame with
  // zones that have no reading. The 77 comes back in the footer as "seq 77".
  frame.rows = 8;
  frame.cols = 8;
  frame.seq = 77;
  frame.distance_mm = std::move(mm);
  frame.status = std::move(status);
  return frame;
}

TEST(TofPanel, CellsShowDistanceClassOrWhyNot) {
  struct Case {
    std::uint16_t mm;
    std::uint8_t status;
    std::optional<ZoneClass> zone_class;
    std::string text;
    terminal::Style style;
  };
  const auto fg = [](Color c) { return terminal::Style{}.foreground(c); };
  // Colour follows the raw millimetres, not the printed text: 1199 and 1200 both read 1.20 but lie
  // on either side of a colour step, as do 2599 and 2600 at 2.60. 12000 is capped at 9.99, which
  // keeps the cell five wide. Statuses 5 and 9 count as measured, yet 0 mm gives an x even with
  // status 9, and with status 4 the x wins over the floor class.
  const Case cases[] = {
      {12000, 5, std::nullopt, "9.99 ", fg(Color::indexed(33))},
      {240, 5, ZoneClass::obstacle, "0.24 ", fg(Color::indexed(196))},
      {250, 9, std::nullopt, "0.25 ", fg(Color::indexed(202))},
      {500, 5, std::nullopt, "0.50 ", fg(Color::indexed(208))},
      {1199, 5, std::nullopt, "1.20 ", fg(Color::indexed(220))},
      {1200, 5, std::nullopt, "1.20 ", fg(Color::indexed(118))},
      {2599, 5, std::nullopt, "2.60 ", fg(Color::indexed(51))},
      {2600, 5, ZoneClass::none, "2.60 ", fg(Color::indexed(33))},
      {300, 5, ZoneClass::floor, "0.30 ", fg(colors::green).set_dim()},
      {60, 5, ZoneClass::too_close, "0.06 ", terminal::Style{}.set_dim()},
      {1000, 255, std::nullopt, "   · ", terminal::Style{}.set_dim()},
      {500, 4, ZoneClass::floor, "   x ", fg(colors::magenta)},
      {0, 9, std::nullopt, "   x ", fg(colors::magenta)},
  };
  for (const Case& c : cases) {
    const terminal::Span cell =
        gaitctl::monitor::tof_cell(frame_of({c.mm}, {c.status}), 0, c.zone_class);
    EXPECT_EQ(cell.text, c.text) << c.mm << " status " << int(c.status);
    EXPECT_EQ(cell.style, c.style) << c.mm << " status " << int(c.status);
  }
  // A zone the frame has no status for: nothing in range.
  EXPECT_EQ(gaitctl::monitor::tof_cell(frame_of({500, 500}, {5}), 1, std::nullopt).text, "   · ");
}

TEST(TofPanel, TheMatrixShowsWhatFits) {
  const rpc::TofFrame frame =
      frame_of(std::vector<std::uint16_t>(64, 1000), std::vector<std::uint8_t>(64, 5));
  struct Case {
    std::uint16_t width, height;
    std::size_t lines, cells;
  };
  // A lead space and five columns per zone: eight zones need 1 + 8 × 5 = 41, so 40 fits seven. A
  // width of 200 still stops at eight, and widths of 3 and 0 still get one cell.
  const Case cases[] = {{40, 8, 8, 7}, {41, 8, 8, 8}, {200, 5, 5, 8}, {3, 2, 2, 1}, {0, 1, 1, 1}};
  for (const Case& c : cases) {
    const auto lines = gaitctl::monitor::tof_rows(frame, std::nullopt, c.width, c.height);
    ASSERT_EQ(lines.size(), c.lines) << c.width << "×" << c.height;
    EXPECT_EQ(lines[0].spans.size(), c.cells + 1) << c.width << "×" << c.height;  // lead space
  }
}

struct TofPanelRig {
  std::optional<rpc::TofStreamResult> stream;
  std::optional<rpc::TofFrame> frame;
  std::optional<Clock::time_point> frame_at;
  std::optional<std::string> error;
  std::optional<rpc::RobotState> robot_state;
  // Frame ages are set back from this fixed moment, so the printed age does not depend on how long
  // a test runs.
  Clock::time_point now = Clock::time_point(std::chrono::hours(1));

  terminal::Buffer draw(std::uint16_t width = 60, std::uint16_t height = 10) const {
    terminal::Buffer buffer({0, 0, width, height});
    gaitctl::monitor::draw_tof_panel({stream, frame, frame_at, error, robot_state,
                                      kinematics::HeadGeometry::for_embedded_model()},
                                     now, buffer.area(), buffer);
    return buffer;
  }
};

rpc::TofStreamResult stream_of(std::optional<std::string> sensor) {
  // The numbers appear in the title as 8×8 and 15 Hz; without a sensor name the title reads "no
  // sensor".
  return {true, std::move(sensor), std::nullopt, 8, 8, 15};
}

TEST(TofPanel, TheTitleCountsTheRangedZones) {
  TofPanelRig panel;
  panel.stream = stream_of("vl53");
  std::vector<std::uint16_t> mm(64, 700);
  std::vector<std::uint8_t> status(64, 255);
  // Zones 10 to 14 get 500, 750, 1000, 1250 and 1500 mm with statuses 5 and 9 in turn, so both
  // statuses must count to reach 5/64. The remaining zones hold 700 mm, but their status keeps
  // them out.
  for (std::size_t k = 0; k < 5; ++k) {
    status[10 + k] = k % 2 == 0 ? 5 : 9;
    mm[10 + k] = static_cast<std::uint16_t>(500 + 250 * k);
  }
  // Zone 20 is row 2, column 4 of the matrix (2 × 8 + 4) and so lands in buffer row 3. It shows an
  // x and is not counted as ranged.
  status[20] = 4;
  panel.frame = frame_of(mm, status);
  panel.frame_at = panel.now - std::chrono::milliseconds(120);
  terminal::Buffer buffer = panel.draw(90);
  EXPECT_PRED_FORMAT2(screens_test::begins_with, buffer.row_text(0),
                      "┌ tof vl53 · 15 Hz · 8×8 · 5/64 ranged · 0.50–1.50 m ───");
  EXPECT_EQ(cell_at(buffer, 0, "vl53").fg, colors::cyan);
  EXPECT_TRUE(cell_at(buffer, 0, "vl53").bold);
  EXPECT_EQ(cell_at(buffer, 0, "· 0.50").fg, colors::cyan);
  EXPECT_NE(buffer.row_text(9).find(" seq 77 · 120 ms ago ┘"), std::string::npos)
      << buffer.row_text(9);
  EXPECT_NE(buffer.row_text(9).find(
                "└ · nothing in range · x could not measure · green floor · near→far "),
            std::string::npos)
      << buffer.row_text(9);
  // Row 1 of the matrix: zones 8 to 15 (zones 10 to 14 ranged).
  EXPECT_PRED_FORMAT2(screens_test::begins_with, buffer.row_text(2),
                      "│    ·    · 0.50 0.75 1.00 1.25 1.50    ·    ");
  EXPECT_PRED_FORMAT2(screens_test::begins_with, buffer.row_text(3),
                      "│    ·    ·    ·    ·    x    ·    ·    ·    ");

  // Sensor name, rate and size come from the stream, but the count and distances come from the
  // frame, so those stay in the title.
  panel.stream.reset();
  EXPECT_PRED_FORMAT2(screens_test::begins_with, panel.draw(90).row_text(0),
                      "┌ tof connecting… · 5/64 ranged · 0.50–1.50 m ─");

  panel.stream = stream_of(std::nullopt);
  // Each zone has a distance but none a measured status, so the count must be 0/64: status
  // decides, not distance.
  panel.frame = frame_of(std::vector<std::uint16_t>(64, 700), std::vector<std::uint8_t>(64, 255));
  EXPECT_PRED_FORMAT2(screens_test::begins_with, panel.draw(90).row_text(0),
                      "┌ tof no sensor · 15 Hz · 8×8 · 0/64 ranged");
}

TEST(TofPanel, AnOldFrameShowsItsAgeInYellow) {
  TofPanelRig panel;
  panel.stream = stream_of("vl53");
  panel.frame = frame_of({}, {});
  // The limit is exclusive and finer than a millisecond: exactly 400000 µs stays dim, and one
  // microsecond more turns yellow. The search text "· 40" fits both 400 ms and 401 ms.
  for (auto [age, colour] :
       {std::pair{std::chrono::microseconds(400000), std::optional<Color>()},
        std::pair{std::chrono::microseconds(400001), std::optional(colors::yellow)},
        std::pair{std::chrono::microseconds(401000), std::optional(colors::yellow)}}) {
    panel.frame_at = panel.now - age;
    const terminal::Buffer buffer = panel.draw(100);  // no title overlapping another
    const terminal::Cell& cell = cell_at(buffer, 9, "· 40");
    if (colour) {
      EXPECT_EQ(cell.fg, *colour) << age.count();
      EXPECT_FALSE(cell.dim);
    } else {
      EXPECT_TRUE(cell.dim) << age.count();
    }
  }
}

TEST(TofPanel, WithoutAFrameItSaysWhatItWaitsFor) {
  struct Case {
    std::optional<rpc::TofStreamResult> stream;
    std::optional<std::string> error;
    std::string title, first, second;
  };
  rpc::TofStreamResult unavailable = stream_of(std::nullopt);
  unavailable.unavailable = "i2c bus 3 silent";
  // An error replaces the connecting text in the body but leaves the title as it is. A stream that
  // gives a reason for being unavailable shows that reason in place of the wait for a frame.
  const Case cases[] = {
      {std::nullopt, std::nullopt, "┌ tof connecting… ", "connecting to rangerd…", ""},
      {std::nullopt, "cannot reach rangerd", "┌ tof connecting… ",
       "no depth stream: cannot reach rangerd", "retrying — rangerd may be restarting"},
      {unavailable, std::nullopt, "┌ tof no sensor · 15 Hz · 8×8 ─", "no sensor: i2c bus 3 silent",
       ""},
      {stream_of("vl53"), std::nullopt, "┌ tof vl53 · 15 Hz · 8×8 ─",
       "waiting for the first frame…", ""},
  };
  for (const Case& c : cases) {
    TofPanelRig panel;
    panel.stream = c.stream;
    panel.error = c.error;
    const terminal::Buffer buffer = panel.draw(90);
    // rfind() with position 0 can match only at the start, so these are prefix checks. An empty
    // second line then asks for no more than the left border.
    EXPECT_EQ(buffer.row_text(0).rfind(c.title, 0), 0u) << buffer.row_text(0);
    EXPECT_EQ(buffer.row_text(1).rfind("│" + c.first, 0), 0u) << buffer.row_text(1);
    EXPECT_EQ(buffer.row_text(2).rfind("│" + c.second, 0), 0u) << buffer.row_text(2);
    EXPECT_TRUE(cell_at(buffer, 1, c.first).dim);
    const std::string bottom = buffer.row_text(9);
    EXPECT_EQ(bottom.find("seq"), std::string::npos) << bottom;
    EXPECT_TRUE(bottom.ends_with("─ ┘")) << bottom;
  }
}

TEST(TofPanel, FloorZonesAreGreenWhenTheRobotStateIsThere) {
  TofPanelRig panel;
  panel.stream = stream_of("vl53");
  // One distance in all zones means that a difference in colour between rows must come from their
  // class. Without a robot state, 3000 mm takes the plain colour used from 2600 mm up.
  panel.frame = frame_of(std::vector<std::uint16_t>(64, 3000), std::vector<std::uint8_t>(64, 5));
  const terminal::Buffer plain = panel.draw();
  EXPECT_EQ(cell_at(plain, 8, "3.00").fg, Color::indexed(33));

  // The frame stays the same for the second draw, so the green in the lowest row comes from the
  // robot state alone.
  panel.robot_state = rpc::RobotState{};
  panel.robot_state->safety.gravity = {0, 0, -9.81};
  panel.robot_state->joints.assign(15, 0.0);
  const terminal::Buffer classed = panel.draw();
  EXPECT_EQ(cell_at(classed, 1, "3.00").fg, Color::indexed(33));  // row 0 looks over the floor
  EXPECT_EQ(cell_at(classed, 8, "3.00").fg, colors::green);       // row 7 reaches it
  EXPECT_TRUE(cell_at(classed, 8, "3.00").dim);
}

}  // namespace
