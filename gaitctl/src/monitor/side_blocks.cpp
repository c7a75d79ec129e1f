#include <gaitctl/monitor/side_blocks.hpp>

#include <terminal/widgets.hpp>

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <vector>

#include "palette.hpp"

namespace gaitctl::monitor {
namespace {

using namespace palette;
using terminal::Line;
using Position = terminal::Title::Position;

// Each line of `text` as its own row.
std::vector<Line> text_lines(std::string_view text, terminal::Style style) {
  std::vector<Line> lines;
  for (;;) {
    const auto cut = text.find('\n');
    lines.emplace_back(std::string(text.substr(0, cut)), style);
    if (cut == std::string_view::npos) return lines;
    text.remove_prefix(cut + 1);
  }
}

}  // namespace

void draw_pad_block(const MonitorState& state, const terminal::Rect& area,
                    terminal::Buffer& buffer) {
  terminal::Block block;
  if (state.pad_device) {
    Line title(
        std::vector<terminal::Span>{span(" pad "), span(state.pad_device->name, cyan_bold()),
                                    span(fmt::format(" · {} ", state.pad_device->node), dim())});
    if (state.pad_imu) title.spans.push_back(span("· IMU ", magenta_bold()));
    block.title(std::move(title));
  } else {
    block.title(Line(" pad · raw input "));
  }
  block.title(Line(fmt::format(" {} reports · gap ≤{} ms ", state.pad_frames, 100), dim()),
              Position::bottom);
  block.render(area, buffer);
  std::vector<Line> lines;
  if (state.pad_notice) {
    lines = text_lines(*state.pad_notice, yellow());
  } else if (state.pad_device) {
    lines.emplace_back(
        fmt::format(" {} keys held · worst gap {} ms", state.held_keys.size(), state.worst_gap_ms),
        dim());
  } else {
    lines.emplace_back("waiting for joyd's first report…", dim());
  }
  terminal::Paragraph(std::move(lines)).render(terminal::Block::inner(area), buffer);
}

void draw_tof_panel(const MonitorState& state, const terminal::Rect& area, terminal::Buffer& buffer,
                    Clock::time_point now) {
  Line title(" tof ");
  if (!state.tof_stream) {
    title.spans.push_back(span("connecting… ", dim()));
  } else {
    const auto& s = *state.tof_stream;
    title.spans.push_back(span(s.sensor.value_or("no sensor"), cyan_bold()));
    title.spans.push_back(span(fmt::format(" · {} Hz · {}×{} ", s.hz, s.rows, s.cols)));
  }
  Line age(" ");
  age.alignment = terminal::Alignment::right;
  if (state.tof_frame) {
    age = Line(fmt::format(" seq {} ", state.tof_frame->seq), dim());
    age.alignment = terminal::Alignment::right;
    if (state.tof_at) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - *state.tof_at);
      age.spans.push_back(
          span(fmt::format("· {} ms ago ", ms.count()),
               now - *state.tof_at > std::chrono::milliseconds(400) ? yellow() : dim()));
    }
  }
  terminal::Block block;
  block.title(std::move(title)).title(std::move(age), Position::bottom, terminal::Alignment::right);
  block.render(area, buffer);
  std::vector<Line> lines;
  if (state.tof_error) {
    lines = text_lines(
        fmt::format("no depth stream: {}\nretrying — rangerd may be restarting", *state.tof_error),
        yellow());
  } else if (state.tof_stream && state.tof_stream->unavailable) {
    lines.emplace_back(fmt::format("no sensor: {}", *state.tof_stream->unavailable), yellow());
  } else if (state.tof_frame) {
    lines.emplace_back(
        fmt::format("{} zones in the last frame", state.tof_frame->distance_mm.size()), dim());
  } else {
    lines.emplace_back("waiting for depth frames…", dim());
  }
  terminal::Paragraph(std::move(lines)).render(terminal::Block::inner(area), buffer);
}

void draw_camera_panel(const MonitorState& state, const terminal::Rect& area,
                       terminal::Buffer& buffer, Clock::time_point now) {
  Line title(" camera ");
  if (state.camera_frame) {
    const auto& header = state.camera_frame->snapshot.header;
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(state.camera_frame->fetch_took);
    title.spans.push_back(span(fmt::format("{}×{}", header.width, header.height), cyan_bold()));
    title.spans.push_back(
        span(fmt::format(" · mount {}° · answered in {} ms ", header.rotate, took.count())));
  } else {
    title.spans.push_back(span("waiting… ", dim()));
  }
  Line age;
  age.alignment = terminal::Alignment::right;
  if (state.camera_frame_at) {
    const double seconds = std::chrono::duration<double>(now - *state.camera_frame_at).count();
    age.spans.push_back(
        span(fmt::format(" {:.1f} s ago ", seconds), seconds > 3 ? yellow() : dim()));
  }
  terminal::Block block;
  block.title(std::move(title))
      .title(Line(" c hides ", dim()), Position::bottom)
      .title(std::move(age), Position::bottom, terminal::Alignment::right);
  block.render(area, buffer);
  const std::string text = state.camera_frame   ? "picture received"
                           : state.camera_error ? "no picture: " + *state.camera_error
                                                : "asking visord for a frame…";
  terminal::Paragraph(text_lines(text, dim())).render(terminal::Block::inner(area), buffer);
}

}  // namespace gaitctl::monitor
