/*
 * Draws one depth frame as a grid of coloured distances inside a titled box. draw_tof_panel
 * renders the box and its titles first, then fills the inside with either the grid or a line
 * saying what is still awaited. Each cell takes its distance from the frame and its class from the
 * projection; without a robot state there are no classes, and the distances are coloured by range
 * alone. Nothing is kept between draws, and the caller supplies the clock.
 */
#include <gaitctl/screens/tof_panel.hpp>
#include <terminal/widgets.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "panel_text.hpp"

namespace gaitctl::monitor {

namespace {

using screens::dim;
using screens::dim_lines;
using terminal::Line;
using terminal::Span;
using terminal::Style;
namespace colors = terminal::colors;

constexpr auto kDepthStaleAfter = std::chrono::milliseconds(400);

// The 256-colour palette from near to far.
std::uint8_t distance_colour(float d) {
  struct Band {
    float below;
    std::uint8_t colour;
  };
  // The bounds must ascend, because the first band whose bound lies above the distance wins. The
  // test is strict: 0.5 falls through to 208, and 2.6 or more ends at 33.
  static constexpr std::array<Band, 6> bands = {
      {{0.25f, 196}, {0.5f, 202}, {0.8f, 208}, {1.2f, 220}, {1.8f, 118}, {2.6f, 51}}};
  for (const Band& band : bands) {
    if (d < band.below) return band.colour;
  }
  return 33;
}

void add_stream(const rpc::TofStreamResult& stream, Line& title) {
  title.spans.emplace_back(stream.sensor.value_or("no sensor"),
                           Style{}.foreground(colors::cyan).set_bold());
  title.spans.emplace_back(fmt::format(" · {} Hz", unsigned{stream.hz}));
  title.spans.emplace_back(fmt::format(" · {}×{} ", unsigned{stream.rows}, unsigned{stream.cols}));
}

// A frame can come before the stream's answer is read: its count shows either way.
void add_ranged(const rpc::TofFrame& frame, Line& title) {
  std::size_t ranged = 0;
  float nearest = 0, farthest = 0;
  for (std::size_t k = 0; k < frame.distance_mm.size(); ++k) {
    const auto d = zone_distance_m(frame, k);
    if (!d) continue;
    // The first ranged zone sets both ends. Otherwise `nearest` would keep its starting 0 as the
    // minimum.
    nearest = ranged == 0 ? *d : std::min(nearest, *d);
    farthest = ranged == 0 ? *d : std::max(farthest, *d);
    ++ranged;
  }
  title.spans.emplace_back(fmt::format("· {}/{} ranged ", ranged, frame.distance_mm.size()));
  if (ranged > 0) {
    title.spans.emplace_back(fmt::format("· {:.2f}–{:.2f} m ", nearest, farthest),
                             Style{}.foreground(colors::cyan));
  }
}

Line top_title(const TofPanelInput& input) {
  Line title(" tof ");
  if (input.stream) {
    add_stream(*input.stream, title);
  } else {
    title.spans.emplace_back("connecting… ", dim());
  }
  if (input.frame) add_ranged(*input.frame, title);
  return title;
}

Line age_title(const TofPanelInput& input, std::chrono::steady_clock::time_point now) {
  if (!input.frame) return Line(" ");
  Line title(fmt::format(" seq {} ", input.frame->seq), dim());
  if (input.frame_at) {
    const auto age = now - *input.frame_at;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(age).count();
    title.spans.emplace_back(fmt::format("· {} ms ago ", ms),
                             age > kDepthStaleAfter ? Style{}.foreground(colors::yellow) : dim());
  }
  return title;
}

std::string waiting_text(const TofPanelInput& input) {
  // The order matters: an error outranks a stream that was answered earlier, and a missing sensor
  // outranks the wait for a frame that cannot come.
  if (input.error)
    return fmt::format("no depth stream: {}\nretrying — rangerd may be restarting", *input.error);
  if (!input.stream) return "connecting to rangerd…";
  if (input.stream->unavailable) return fmt::format("no sensor: {}", *input.stream->unavailable);
  return "waiting for the first frame…";
}

}  // namespace

Span tof_cell(const rpc::TofFrame& frame, std::size_t zone, std::optional<ZoneClass> zone_class) {
  // This test must come before the distance is asked for: zone_distance_m gives nothing for status
  // 255 too, and the cell would then show x instead of the dot. Every cell is five columns wide,
  // whichever text it holds.
  if (zone >= frame.status.size() || frame.status[zone] == 255) return Span("   · ", dim());
  const auto d = zone_distance_m(frame, zone);
  if (!d) return Span("   x ", Style{}.foreground(colors::magenta));
  // The cap keeps the number at four characters: 12.3 would print as 12.30 and push the rest of
  // the row out of line.
  const std::string text = fmt::format("{:>4.2f} ", std::min(*d, 9.99f));
  if (zone_class == ZoneClass::floor)
    return Span(text, Style{}.foreground(colors::green).set_dim());
  if (zone_class == ZoneClass::too_close) return Span(text, dim());
  return Span(text, Style{}.foreground(terminal::Color::indexed(distance_colour(*d))));
}

std::vector<Line> tof_rows(const rpc::TofFrame& frame, const std::optional<ZoneResults>& zones,
                           std::uint16_t width, std::uint16_t height) {
  const std::size_t rows = std::min<std::size_t>(height, frame.rows);
  // One column goes to the leading space and five to each cell, so a width of 23 shows 22 / 5 = 4
  // cells. Zero is tested first because the unsigned subtraction would wrap; even then one cell is
  // drawn, if the frame has a column.
  const std::size_t cells = std::min<std::size_t>(
      std::max<std::size_t>(width > 0 ? (width - 1u) / 5u : 0u, 1), frame.cols);
  std::vector<Line> lines;
  for (std::size_t r = 0; r < rows; ++r) {
    Line line(" ");
    for (std::size_t c = 0; c < cells; ++c) {
      const std::size_t zone = r * frame.cols + c;
      std::optional<ZoneClass> zone_class;
      // The frame states its own grid size, which may exceed the fixed results array, so zones
      // past its end go without a class.
      if (zones && zone < kTofZones) zone_class = (*zones)[zone].kind;
      line.spans.push_back(tof_cell(frame, zone, zone_class));
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

void draw_tof_panel(const TofPanelInput& input, std::chrono::steady_clock::time_point now,
                    const terminal::Rect& area, terminal::Buffer& buffer) {
  using terminal::Alignment;
  using Position = terminal::Title::Position;
  terminal::Block block;
  block.title(top_title(input))
      .title(Line(" · nothing in range · x could not measure · green floor · near→far ", dim()),
             Position::bottom)
      .title(age_title(input, now), Position::bottom, Alignment::right);
  block.render(area, buffer);
  const terminal::Rect inner = terminal::Block::inner(area);
  if (input.frame) {
    // A frame still held is drawn even when `input.error` is set; its age in the bottom title is
    // what shows that it is old.
    const auto zones = tof_points_in_body(input.frame, input.robot_state, input.head_geometry);
    terminal::Paragraph(tof_rows(*input.frame, zones, inner.width, inner.height))
        .render(inner, buffer);
  } else {
    terminal::Paragraph(dim_lines(waiting_text(input))).render(inner, buffer);
  }
}

}  // namespace gaitctl::monitor
