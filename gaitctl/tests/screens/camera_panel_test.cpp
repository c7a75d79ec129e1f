/*
 * Tests the camera panel from its arithmetic outwards: how a picture is fitted, how pixels become
 * half-block characters, then the whole panel. Synthetic frames and a fixed clock go in, and the
 * result is an off-screen terminal buffer whose text and colours are compared cell by cell.
 * Nothing here needs a camera, a daemon or a real terminal. Coordinates are (column, row), and one
 * cell is two pixel rows high.
 */
#include <gaitctl/screens/camera_panel.hpp>

#include <gtest/gtest.h>

#include "buffer_text.hpp"

namespace {

using gaitctl::monitor::PictureFit;
using screens_test::cell_at;
using terminal::Color;
namespace colors = terminal::colors;
using Clock = std::chrono::steady_clock;

rpc::MediaFrameHeader header_of(std::uint32_t width, std::uint32_t height, std::uint32_t rotate) {
  // UYVY takes two bytes a pixel, so 640 × 480 gives 614400. The width is widened first so that
  // the product is formed in 64 bits.
  return {width, height, "UYVY", std::uint64_t{width} * height * 2, 1700000000123456, rotate};
}

// A frame of one colour: white with neutral chroma.
gaitctl::Snapshot white_snapshot(std::uint32_t width, std::uint32_t height, std::uint32_t rotate) {
  gaitctl::Snapshot snapshot{header_of(width, height, rotate), {}};
  // Two neighbouring UYVY pixels share four bytes, hence half as many passes as pixels: 153600 for
  // 640 × 480. That matches the header's byte count as long as the pixel count is even.
  for (std::uint32_t n = 0; n < width * height / 2; ++n)
    snapshot.picture.insert(snapshot.picture.end(), {128, 235, 128, 235});
  return snapshot;
}

TEST(CameraPanel, ThePictureIsFittedAndCentred) {
  struct Case {
    std::uint32_t width, height, rotate;
    std::uint16_t columns, rows;
    PictureFit fit;
  };
  // At 90° the picture counts as 480 × 640, and 30 × 14 cells offer 30 × 28 pixels. Height is the
  // limit, so it becomes 21 × 28 with (30 − 21) / 2 = 4 columns to its left. Unturned, width is
  // the limit: 30 × 22.5 rounds to 30 × 23, with two pixel rows above. In the last case 64 × 48
  // keeps its size inside 200 × 100 and is centred at 68, 26.
  const Case cases[] = {
      {640, 480, 90, 30, 14, {1, 28, {21, 28}, 4, 0}},
      {640, 480, 0, 30, 14, {0, 30, {30, 23}, 0, 2}},
      {640, 480, 180, 80, 14, {2, 37, {37, 28}, 21, 0}},
      {640, 480, 270, 30, 14, {3, 28, {21, 28}, 4, 0}},
      {640, 480, 45, 30, 14, {0, 30, {30, 23}, 0, 2}},   // not a right angle: as mounted
      {640, 480, 450, 30, 14, {1, 28, {21, 28}, 4, 0}},  // a whole turn more
      {640, 480, 0, 1, 1, {0, 1, {1, 1}, 0, 0}},
      {64, 48, 0, 200, 50, {0, 133, {64, 48}, 68, 26}},  // never enlarged
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        gaitctl::monitor::fit_picture(header_of(c.width, c.height, c.rotate), c.columns, c.rows),
        c.fit)
        << c.rotate << "° in " << c.columns << "×" << c.rows;
  }
}

TEST(CameraPanel, HalfBlocksCarryTwoPixelRowsPerCell) {
  // Two columns, three rows: red over green, then blue alone.
  const std::vector<std::uint8_t> rgb = {255, 0,   0, 255, 0, 0,   0, 255, 0,
                                         0,   255, 0, 0,   0, 255, 0, 0,   255};
  terminal::Buffer buffer({0, 0, 4, 3});
  // A mark left of the picture shows that painting leaves cells outside it alone.
  buffer.cell(0, 0)->symbol = "#";
  gaitctl::monitor::paint_half_blocks(rgb, {2, 3}, 1, 0, buffer.area(), buffer);
  EXPECT_EQ(buffer.row_text(0), "#▀▀ ");
  EXPECT_EQ(buffer.row_text(1), " ▀▀ ");
  EXPECT_EQ(buffer.row_text(2), "    ");
  EXPECT_EQ(buffer.cell(1, 0)->fg, Color::rgb(255, 0, 0));
  EXPECT_EQ(buffer.cell(1, 0)->bg, Color::rgb(0, 255, 0));
  EXPECT_EQ(buffer.cell(2, 1)->fg, Color::rgb(0, 0, 255));
  // The third pixel row has no partner below it, so the lower half of the cell keeps the default
  // background.
  EXPECT_EQ(buffer.cell(2, 1)->bg, Color::reset());

  // Shifted down by one pixel row, the first cell row holds only a lower pixel.
  terminal::Buffer shifted({0, 0, 2, 3});
  gaitctl::monitor::paint_half_blocks(rgb, {2, 3}, 0, 1, shifted.area(), shifted);
  EXPECT_EQ(shifted.row_text(0), "▄▄");
  EXPECT_EQ(shifted.cell(0, 0)->fg, Color::rgb(255, 0, 0));
  EXPECT_EQ(shifted.row_text(1), "▀▀");
  EXPECT_EQ(shifted.cell(0, 1)->fg, Color::rgb(0, 255, 0));
  EXPECT_EQ(shifted.cell(0, 1)->bg, Color::rgb(0, 0, 255));
}

struct CameraPanelRig {
  std::optional<gaitctl::monitor::FetchedSnapshot> frame;
  std::optional<Clock::time_point> frame_at;
  std::optional<std::string> error;
  // One hour past the clock's epoch, so subtracting an age still gives a time after the epoch.
  Clock::time_point now = Clock::time_point(std::chrono::hours(1));

  terminal::Buffer draw(std::uint16_t width = 32, std::uint16_t height = 16) const {
    terminal::Buffer buffer({0, 0, width, height});
    gaitctl::monitor::draw_camera_panel({frame, frame_at, error}, now, buffer.area(), buffer);
    return buffer;
  }
};

TEST(CameraPanel, APictureFillsTheMiddleOfThePanel) {
  CameraPanelRig panel;
  // 41999 µs is shown as 41 ms further down: cut to whole milliseconds, not rounded to 42.
  panel.frame = {white_snapshot(640, 480, 90), std::chrono::microseconds(41999)};
  panel.frame_at = panel.now - std::chrono::milliseconds(1540);
  const terminal::Buffer buffer = panel.draw();
  EXPECT_EQ(buffer.row_text(0), "┌ camera 640×480 · mount 90° · ┐");
  EXPECT_EQ(cell_at(buffer, 0, "640×480").fg, colors::cyan);
  EXPECT_TRUE(cell_at(buffer, 0, "640×480").bold);
  // Inner 30 × 14: a 21 × 28 picture four columns in.
  for (std::uint16_t y = 1; y <= 14; ++y) {
    EXPECT_EQ(
        buffer.row_text(y), "│    " +
                                [] {
                                  std::string s;
                                  for (int i = 0; i < 21; ++i) s += "▀";
                                  return s;
                                }() +
                                "     │")
        << y;
  }
  // Column 5 is the border, then the four empty columns, then the first picture column.
  EXPECT_EQ(buffer.cell(5, 1)->fg, Color::rgb(255, 255, 255));
  EXPECT_EQ(buffer.cell(5, 1)->bg, Color::rgb(255, 255, 255));
  EXPECT_EQ(buffer.row_text(15), "└ c hides ────────── 1.5 s ago ┘");

  // At 32 columns the title broke off after the mount angle; 80 columns have room for the answer
  // time too.
  EXPECT_PRED_FORMAT2(screens_test::begins_with, panel.draw(80).row_text(0),
                      "┌ camera 640×480 · mount 90° · answered in 41 ms ────────────");
}

TEST(CameraPanel, WithoutAPictureItSaysWhy) {
  CameraPanelRig panel;
  terminal::Buffer buffer = panel.draw(50);
  EXPECT_PRED_FORMAT2(screens_test::begins_with, buffer.row_text(0), "┌ camera waiting… ──────");
  EXPECT_TRUE(cell_at(buffer, 0, "waiting").dim);
  EXPECT_PRED_FORMAT2(screens_test::begins_with, buffer.row_text(1), "│asking visord for a frame…");
  EXPECT_TRUE(buffer.row_text(15).ends_with("──┘"));  // no age without a picture

  // The line break in the error has to become a new row in the panel, so the hint is looked for on
  // row 2.
  panel.error = "cannot reach visord at /run/visord/media.sock: refused\nis visord running?";
  buffer = panel.draw(80);
  EXPECT_NE(buffer.row_text(1).find("│no picture: cannot reach visord at /run/visord/media.sock"),
            std::string::npos);
  EXPECT_PRED_FORMAT2(screens_test::begins_with, buffer.row_text(2), "│is visord running? ");
  EXPECT_TRUE(cell_at(buffer, 1, "no picture").dim);
}

TEST(CameraPanel, AnOldPictureShowsItsAgeInYellow) {
  const auto now = Clock::time_point(std::chrono::hours(1));
  // Both ages read "3.0 s", so the colour must be decided on the exact duration: 3000 ms is still
  // dim, 3001 ms is yellow.
  for (auto [age, yellow] : {std::pair{std::chrono::milliseconds(3000), false},
                             std::pair{std::chrono::milliseconds(3001), true}}) {
    const terminal::Line line = gaitctl::monitor::camera_age(now - age, now);
    ASSERT_EQ(line.spans.size(), 1u);
    EXPECT_EQ(line.spans[0].text, " 3.0 s ago ");
    EXPECT_EQ(line.spans[0].style.fg == colors::yellow, yellow) << age.count();
    EXPECT_EQ(line.spans[0].style.dim, !yellow) << age.count();
  }
  EXPECT_TRUE(gaitctl::monitor::camera_age(std::nullopt, now).spans.empty());
}

}  // namespace
