/*
 * Draws the camera panel: a border with the picture's facts and age, and inside it the latest
 * frame or a line saying why there is none. `fit_picture` works out scale, rotation and margins in
 * half-cell pixels, the converter produces RGB at that size, and `paint_half_blocks` maps it onto
 * cells. Nothing is kept between calls, so the picture is scaled afresh for each draw.
 */
#include <gaitctl/screens/camera_panel.hpp>
#include <terminal/widgets.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "half_blocks.hpp"
#include "panel_text.hpp"

namespace gaitctl::monitor {

namespace {

using screens::dim;
using terminal::Line;
using terminal::Style;
namespace colors = terminal::colors;

constexpr auto kPictureStaleAfter = std::chrono::seconds(3);

// Full turns are removed first, so 450 counts as 90 and gives 1. Angles that are not a multiple of
// 90 leave the picture unturned.
std::uint32_t quarter_turns(std::uint32_t rotate) {
  switch (rotate % 360) {
    case 90:
      return 1;
    case 180:
      return 2;
    case 270:
      return 3;
    default:
      return 0;
  }
}

// Margin that centres `used` in `room`: 80 and 64 give 8. The comparison keeps the unsigned
// subtraction from wrapping when the picture is larger.
std::uint32_t offset(std::uint32_t room, std::uint32_t used) {
  return room > used ? (room - used) / 2 : 0;
}

}  // namespace

Line camera_title(const std::optional<FetchedSnapshot>& frame) {
  Line title(" camera ");
  if (!frame) {
    title.spans.emplace_back("waiting… ", dim());
    return title;
  }
  const rpc::MediaFrameHeader& header = frame->snapshot.header;
  const auto fetch_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(frame->fetch_time).count();
  title.spans.emplace_back(fmt::format("{}×{}", header.width, header.height),
                           Style{}.foreground(colors::cyan).set_bold());
  title.spans.emplace_back(fmt::format(" · mount {}°", header.rotate));
  title.spans.emplace_back(fmt::format(" · answered in {} ms ", fetch_ms));
  return title;
}

// The yellow warning starts beyond three seconds; exactly three is still dim.
Line camera_age(const std::optional<std::chrono::steady_clock::time_point>& frame_at,
                std::chrono::steady_clock::time_point now) {
  if (!frame_at) return Line();
  const auto age = now - *frame_at;
  const double seconds = std::chrono::duration<double>(age).count();
  return Line(fmt::format(" {:.1f} s ago ", seconds),
              age > kPictureStaleAfter ? Style{}.foreground(colors::yellow) : dim());
}

// A cell is one pixel wide and two high, so 80×24 cells offer 80×48 pixels. An unturned 640×480
// picture scales by min(80/640, 48/480) = 0.1, which makes its longest side 64.
PictureFit fit_picture(const rpc::MediaFrameHeader& header, std::uint16_t width,
                       std::uint16_t height) {
  PictureFit fit;
  fit.quarter_turns = quarter_turns(header.rotate);
  // A quarter or three-quarter turn swaps the sides, so the fit must be measured on the turned
  // picture.
  const bool sideways = fit.quarter_turns % 2 == 1;
  const float dw = static_cast<float>(sideways ? header.height : header.width);
  const float dh = static_cast<float>(sideways ? header.width : header.height);
  const float scale = std::min(static_cast<float>(width) / dw, 2.0f * height / dh);
  // At least 1, so that a tiny area does not ask for a picture of no size.
  fit.longest = static_cast<std::uint32_t>(std::max(std::lround(scale * std::max(dw, dh)), 1L));
  fit.size = uyvy::output_size(header.width, header.height, fit.longest, fit.quarter_turns);
  fit.x0 = offset(width, fit.size.width);
  // Counted in pixel rows, two to a cell, and so not usable as a cell row.
  fit.y0 = offset(2u * height, fit.size.height);
  return fit;
}

void draw_camera_image(const Snapshot& snapshot, const terminal::Rect& area,
                       terminal::Buffer& buffer) {
  if (area.empty()) return;
  const PictureFit fit = fit_picture(snapshot.header, area.width, area.height);
  std::vector<std::uint8_t> rgb;
  // Uses the same longest side and turns as the fit; with others the margins would no longer
  // centre the result.
  const uyvy::Size size = uyvy::to_rgb(snapshot.picture, snapshot.header.width,
                                       snapshot.header.height, fit.longest, fit.quarter_turns, rgb);
  paint_half_blocks(rgb, size, fit.x0, fit.y0, area, buffer);
}

void paint_half_blocks(std::span<const std::uint8_t> rgb, uyvy::Size size, std::uint32_t x0,
                       std::uint32_t y0, const terminal::Rect& area, terminal::Buffer& buffer) {
  // The picture's pixel at a cell column and pixel row, when it has one there.
  auto pixel = [&](std::uint32_t column, std::uint32_t row) -> std::optional<terminal::Color> {
    // Tested before subtracting, since these are unsigned and would wrap to huge positions.
    if (column < x0 || row < y0) return std::nullopt;
    const std::uint32_t x = column - x0, y = row - y0;
    if (x >= size.width || y >= size.height) return std::nullopt;
    const std::size_t at = (static_cast<std::size_t>(y) * size.width + x) * 3;
    // A buffer shorter than its stated size leaves the remaining cells as they were.
    if (at + 2 >= rgb.size()) return std::nullopt;
    return terminal::Color::rgb(rgb[at], rgb[at + 1], rgb[at + 2]);
  };
  screens::paint_half_block_cells(area, buffer, pixel);
}

// A frame takes precedence over an error: after a failed fetch the old picture stays up if the
// state still holds it, and the age in the border shows how old it is.
void draw_camera_panel(const CameraPanelInput& input, std::chrono::steady_clock::time_point now,
                       const terminal::Rect& area, terminal::Buffer& buffer) {
  using terminal::Alignment;
  using Position = terminal::Title::Position;
  terminal::Block block;
  block.title(camera_title(input.frame))
      .title(Line(" c hides ", dim()), Position::bottom)
      .title(camera_age(input.frame_at, now), Position::bottom, Alignment::right);
  block.render(area, buffer);
  const terminal::Rect inner = terminal::Block::inner(area);
  if (input.frame) {
    draw_camera_image(input.frame->snapshot, inner, buffer);
    return;
  }
  const std::string text =
      input.error ? fmt::format("no picture: {}", *input.error) : "asking visord for a frame…";
  terminal::Paragraph(screens::dim_lines(text)).render(inner, buffer);
}

}  // namespace gaitctl::monitor
