/*
 * Draws the pad's raw input block from a `PadLink` and the current time, keeping nothing of its
 * own. Counters go into the border titles; the inside holds either a waiting text or fixed rows
 * for cadence, recent gaps, axes and held keys. When the pad has an IMU, a nested block follows
 * with a model beside the figures. The row heights, the column width and `pad_block_height` depend
 * on one another and have to be changed together.
 */
#include <gaitctl/screens/pad_block.hpp>
#include <terminal/layout.hpp>
#include <terminal/widgets.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

#include "pad_vectors.hpp"
#include "panel_text.hpp"

namespace gaitctl::imu_view {

namespace {

using screens::dim;
using screens::one_line;
using terminal::Constraint;
using terminal::Direction;
using terminal::Line;
using terminal::repeated;
using terminal::Span;
using terminal::Style;
namespace colors = terminal::colors;

constexpr std::uint16_t kBluetoothBus = 5;
// How many gaps, counted from the front of the window, go into the average rate.
constexpr std::size_t kRateGaps = 100;
// Shorter gaps are drawn as if they were this long, so that their bars stay visible.
constexpr std::uint64_t kShortestBar = 13;
// The sum of what `axis_lines` prints for an axis: a space and a 6-wide label, a 9-wide bar and an
// 8-wide value.
constexpr std::uint16_t kAxisCellWidth = 24;

Style fg(terminal::Color colour) {
  return Style{}.foreground(colour);
}

// `ABS_X` becomes `X`; the loop also strips a prefix that is repeated.
std::string axis_label(std::string_view name) {
  while (name.starts_with("ABS_")) name.remove_prefix(4);
  return std::string(name);
}

// Takes the block's outer area and subtracts the two border columns itself: 80 gives 78 / 24 = 3.
// The width test prevents unsigned wrap, and a narrow area still gets one column.
std::size_t axis_columns(const terminal::Rect& area) {
  return std::max<std::size_t>(1, area.width > 2 ? (area.width - 2u) / kAxisCellWidth : 0);
}

Line top_title(const PadLink& pad) {
  if (!pad.device) return Line(" pad · raw input ");
  const rpc::PadInputDevice& device = *pad.device;
  Line title(" pad ");
  title.spans.emplace_back(device.name, fg(colors::cyan).set_bold());
  title.spans.emplace_back(fmt::format(" · {} ", device.node), dim());
  if (device.unique) title.spans.emplace_back(fmt::format("· {} ", *device.unique), dim());
  if (device.bus != kBluetoothBus)
    title.spans.emplace_back("· on USB, so there is no radio here ", fg(colors::yellow));
  if (pad.imu) title.spans.emplace_back("· IMU ", fg(colors::magenta).set_bold());
  return title;
}

Line reports_title(const PadLink& pad, const terminal::Rect& area) {
  std::string text = fmt::format(" {} reports · gap ≤{} ms ", pad.frames, kGapThresholdMs);
  // Three rows of axes are drawn, as in `axis_lines`. At a width of 80 that makes 9, so a pad with
  // 12 axes adds "9 of 12 axes" to the title.
  const std::size_t shown = 3 * axis_columns(area);
  if (pad.device && pad.device->axes.size() > shown)
    text += fmt::format("· {} of {} axes ", shown, pad.device->axes.size());
  return Line(text, dim());
}

// Each counter that is not zero adds its own part, so several can stand side by side; "reports
// intact" appears only when all three are zero.
Line drops_title(const PadLink& pad) {
  Line title;
  if (pad.frames_after_drop != 0) {
    title.spans.emplace_back(
        fmt::format(" syn_dropped {} — joyd fell behind, not the radio ", pad.frames_after_drop),
        fg(colors::magenta));
  }
  if (pad.socket_dropped_total != 0) {
    title.spans.emplace_back(
        fmt::format(" {} reports dropped reaching this view ", pad.socket_dropped_total),
        fg(colors::magenta));
  }
  if (pad.negative_gaps != 0) {
    title.spans.emplace_back(fmt::format(" the robot's clock stepped {}× ", pad.negative_gaps),
                             fg(colors::yellow));
  }
  if (title.spans.empty()) title.spans.emplace_back(" reports intact ", dim());
  return title;
}

// Zero is dimmed whatever style is passed in, so the warning colour appears only with a real
// count.
Span deadman_gaps(std::uint64_t count, Style when_any) {
  return Span(fmt::format("{}", count), count != 0 ? when_any : dim());
}

std::vector<Line> waiting_lines(const PadLink& pad) {
  std::vector<Line> lines;
  if (!pad.notice) {
    lines.emplace_back(" waiting for joyd to open a pad…", dim());
  } else {
    lines.push_back(
        Line({Span(" no raw pad stream · "), Span(one_line(*pad.notice), fg(colors::yellow))}));
  }
  lines.emplace_back(
      " `gaitctl pad status` says whether a pad is connected and whether joyd is running.", dim());
  // The counters may still hold figures from an earlier link, and they are shown here while no
  // device is open.
  if (pad.frames != 0) {
    lines.push_back(Line({Span(fmt::format(" last link · {} reports · worst gap {} ms · over {} ms "
                                           "{} · over {} ms ",
                                           pad.frames, pad.worst_gap_ms, kGapThresholdMs,
                                           pad.gaps_over_100ms, kDeadmanMs)),
                          deadman_gaps(pad.gaps_over_500ms, fg(colors::red))}));
  }
  return lines;
}

// The rate comes from the stored gaps but the age from `now`, so the age keeps growing between
// reports while the rate stands still.
Line cadence_line(const PadLink& pad, std::chrono::steady_clock::time_point now) {
  if (pad.frames == 0)
    return Line(" cadence  nothing yet — an evdev pad sends nothing until it moves", dim());
  Line line(" cadence  ");
  line.spans.push_back(frame_rate(pad.gap_window));
  line.spans.emplace_back(" while driving · last ", dim());
  line.spans.push_back(frame_age(pad.frame_at, now));
  line.spans.emplace_back(fmt::format(" · worst {} ms · over {} ms {} · over {} ms ",
                                      pad.worst_gap_ms, kGapThresholdMs, pad.gaps_over_100ms,
                                      kDeadmanMs));
  line.spans.push_back(deadman_gaps(pad.gaps_over_500ms, fg(colors::red).set_bold()));
  if (pad.gaps_over_5s != 0)
    line.spans.emplace_back(fmt::format(" · {} quiet spells", pad.gaps_over_5s), dim());
  return line;
}

void draw_gap_strip(const PadLink& pad, const terminal::Rect& row, terminal::Buffer& buffer) {
  const std::array constraints{Constraint::length(10), Constraint::min(8)};
  const auto parts = terminal::split(row, Direction::horizontal, constraints);
  terminal::Paragraph({Line(" gap ms", dim())}).render(parts[0], buffer);
  terminal::Sparkline chart;
  // A fixed full scale keeps bar heights comparable from one frame to the next; scaling to the
  // data would make them jump.
  chart.max = kGapThresholdMs;
  chart.style = fg(colors::cyan);
  chart.samples.reserve(pad.gap_window.size());
  for (std::uint64_t gap : pad.gap_window) chart.samples.push_back(std::max(gap, kShortestBar));
  chart.render(parts[1], buffer);
}

// Fills row by row: with three columns, row 1 and column 2 is axis 5. Three lines come back even
// when the axes run out early. `pad.device` must be set, which `draw_pad_block` checks first.
std::vector<Line> axis_lines(const PadLink& pad, const terminal::Rect& area) {
  const std::size_t columns = axis_columns(area);
  const auto& axes = pad.device->axes;
  std::vector<Line> lines;
  for (std::size_t row = 0; row < 3; ++row) {
    Line line;
    for (std::size_t c = 0; c < columns; ++c) {
      const std::size_t n = row * columns + c;
      if (n >= axes.size()) break;
      const rpc::PadAxis& axis = axes[n];
      const std::string label = axis_label(axis.name);
      const auto value = pad.axis_values.find(axis.code);
      // An axis that has not reported yet shows a dash. The blank bar keeps the full cell width,
      // so the axes to its right stay in their columns.
      if (value == pad.axis_values.end()) {
        line.spans.emplace_back(fmt::format(" {:<6}{:9}{:>8}", label, "", "-"), dim());
        continue;
      }
      line.spans.emplace_back(fmt::format(" {:<6}", label));
      line.spans.emplace_back(axis_bar(axis, value->second), fg(colors::cyan));
      line.spans.emplace_back(fmt::format("{:>8}", value->second));
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// Also needs `pad.device`, since the names come from the device's button list.
Line held_line(const PadLink& pad) {
  const std::vector<std::string> names = held_key_names(*pad.device, pad.held_keys);
  if (names.empty()) return Line(" held     none", dim());
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : " ") + name;
  return Line({Span(" held     "), Span(joined, fg(colors::green))});
}

// Sign and fixed width keep the columns still while values change: 1.5 prints as "  +1.50".
std::string signed_axes(const Axes& values) {
  return fmt::format("{:+7.2f} {:+7.2f} {:+7.2f}", values[0], values[1], values[2]);
}

std::vector<Line> imu_lines(const PadImuState& imu) {
  const Tilt tilt = tilt_degrees(imu);
  const auto& a = imu.accel_g;
  std::vector<Line> lines;
  lines.push_back(
      Line({Span(" tilt  "),
            Span(fmt::format("pitch {:+6.1f}°  roll {:+6.1f}°", tilt.pitch, tilt.roll),
                 Style{}.set_bold()),
            Span(fmt::format("  yaw {:+6.1f}°", tilt.yaw)), Span(" (gyro only, drifts)", dim())}));
  // The magnitude is close to 1 g while the pad rests, whichever way it is turned.
  lines.emplace_back(fmt::format(" accel {} g   |a| {:.2f} g", signed_axes(a),
                                 length(Vector3f{a[0], a[1], a[2]})));
  lines.emplace_back(fmt::format(" gyro  {} °/s", signed_axes(imu.gyro_dps)));
  // The rates shown above already have the bias taken out once it is learned; before that they are
  // raw.
  if (imu.bias_learned) {
    lines.push_back(
        Line({Span(" bias  "), Span(signed_axes(imu.gyro_bias) + " °/s "),
              Span("settled", fg(colors::green)), Span(" — removed from the rates above", dim())}));
  } else {
    lines.push_back(Line({Span(" bias  "), Span("learning — hold the pad still for half a second",
                                                fg(colors::yellow))}));
  }
  lines.emplace_back(" axes  +X front · +Y left · +Z up · at rest Z reads +1 g", dim());
  if (imu.samples_dropped != 0) {
    lines.emplace_back(fmt::format(" {} samples dropped reaching this view", imu.samples_dropped),
                       fg(colors::magenta));
  }
  return lines;
}

void draw_imu_block(const PadImuState& imu, const terminal::Rect& area, terminal::Buffer& buffer) {
  using Position = terminal::Title::Position;
  Line title(" imu ");
  title.spans.emplace_back(imu.device.name, fg(colors::magenta).set_bold());
  title.spans.emplace_back(
      imu.rate_known ? fmt::format(" · {} Hz ", imu.sample_rate_hz) : " · waiting for samples ",
      dim());
  terminal::Block block;
  block.border_style = fg(colors::magenta);
  block.title(title).title(Line(fmt::format(" {} samples · {} · yellow bar = front edge ",
                                            imu.samples_total, imu.device.node),
                                dim()),
                           Position::bottom);
  block.render(area, buffer);
  const terminal::Rect inner = terminal::Block::inner(area);
  // Half the width for the model, held between 12 and 48, and then no wider than the area itself:
  // 100 gives 48, 60 gives 30, and 10 gives 10 although the lower bound is 12.
  const auto left =
      static_cast<std::uint16_t>(std::min<int>(std::clamp(inner.width / 2, 12, 48), inner.width));
  const std::array constraints{Constraint::length(left), Constraint::min(0)};
  const auto parts = terminal::split(inner, Direction::horizontal, constraints);
  draw_pad_model(imu, parts[0], buffer);
  terminal::Paragraph(imu_lines(imu)).render(parts[1], buffer);
}

}  // namespace

// Six rows of content and two of border make 8; the IMU block adds 12. These must match the
// constraints in `draw_pad_block`, or the last rows are cut off.
std::uint16_t pad_block_height(const PadLink& pad) {
  return pad.imu ? 20 : 8;
}

Span frame_rate(const std::deque<std::uint64_t>& gap_window) {
  const std::size_t n = std::min(gap_window.size(), kRateGaps);
  if (n == 0) return Span("—", dim());
  // The start value 0.0 makes the sum a double. Gaps of 4 ms on average give 1000 / 4 = 250
  // reports a second.
  const double sum = std::accumulate(gap_window.begin(), gap_window.begin() + n, 0.0);
  const double mean = sum / static_cast<double>(n);
  // Gaps that are all zero give no rate, and dividing by their mean would print infinity.
  if (!(mean > 0)) return Span("—", dim());
  return Span(fmt::format("{}/s", 1000.0 / mean), fg(colors::cyan));
}

// The limits are inclusive and tested in rising order, so each test relies on the ones before it.
// Beyond the quiet-spell limit the silence is read as sticks at rest, and the warning colour goes
// away again.
Span frame_age(const std::optional<std::chrono::steady_clock::time_point>& frame_at,
               std::chrono::steady_clock::time_point now) {
  if (!frame_at) return Span("nothing yet", dim());
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - *frame_at).count();
  const std::string age = fmt::format("{} ms ago", ms);
  if (ms <= static_cast<long>(kGapThresholdMs)) return Span(age, fg(colors::green));
  if (ms <= static_cast<long>(kDeadmanMs)) return Span(age + " — sticky", fg(colors::yellow));
  if (ms <= static_cast<long>(kQuietSpellMs)) {
    return Span(fmt::format("{} — past the {} ms deadman", age, kDeadmanMs),
                fg(colors::red).set_bold());
  }
  return Span(age + " — the sticks are still", dim());
}

// The bar is nine characters wide in both forms. An axis whose minimum is below zero grows
// outwards from a centre mark, with four steps on each side; others fill from the left.
std::string axis_bar(const rpc::PadAxis& axis, std::int32_t value) {
  double f = 0;
  if (axis.max > axis.min) {
    // The range is computed in double, since max minus min could overflow 32 bits. Values outside
    // the stated range are clamped to its ends.
    f = std::clamp(
        (static_cast<double>(value) - axis.min) / (static_cast<double>(axis.max) - axis.min), 0.0,
        1.0);
  }
  if (axis.min < 0) {
    // For a range of -128 to 127, the value 0 gives f of about 0.502 and k = 0, an empty bar; 127
    // gives f = 1 and k = 4, a full right half.
    const long k = std::lround((f - 0.5) * 8);  // halves away from zero
    const auto m = static_cast<std::size_t>(std::min(std::labs(k), 4L));
    // Filled from the centre outwards, so k = -2 gives "··██│····".
    if (k < 0) return repeated("·", 4 - m) + repeated("█", m) + "│····";
    return "····│" + repeated("█", m) + repeated("·", 4 - m);
  }
  const auto n = static_cast<std::size_t>(std::lround(f * 9));
  return repeated("█", n) + repeated("·", 9 - n);
}

std::vector<std::string> held_key_names(const rpc::PadInputDevice& device,
                                        const std::unordered_set<std::uint16_t>& held) {
  std::vector<std::string> names;
  for (const rpc::PadKey& key : device.buttons) {
    if (held.contains(key.code)) names.push_back(key.name);
  }
  // Held codes missing from the device's list are still shown, by number: 300 appears as "1:300".
  for (std::uint16_t code : held) {
    const bool named = std::ranges::any_of(
        device.buttons, [code](const rpc::PadKey& key) { return key.code == code; });
    if (!named) names.push_back(fmt::format("1:{}", code));
  }
  // An unordered set has no fixed order; without sorting, unnamed keys could change places on
  // screen.
  std::ranges::sort(names);
  return names;
}

void draw_pad_block(const PadLink& pad, std::chrono::steady_clock::time_point now,
                    const terminal::Rect& area, terminal::Buffer& buffer) {
  using terminal::Alignment;
  using Position = terminal::Title::Position;
  terminal::Block block;
  block.title(top_title(pad))
      .title(reports_title(pad, area), Position::bottom)
      .title(drops_title(pad), Position::bottom, Alignment::right);
  block.render(area, buffer);
  const terminal::Rect inner = terminal::Block::inner(area);
  // Must return here, because the axis and held-key rows below dereference `pad.device`.
  if (!pad.device) {
    terminal::Paragraph(waiting_lines(pad)).render(inner, buffer);
    return;
  }
  // Without an IMU the last row has no height. The lengths add up to 6 or 18, which is
  // `pad_block_height` less the border.
  const std::array constraints{Constraint::length(1), Constraint::length(1), Constraint::length(3),
                               Constraint::length(1), Constraint::length(pad.imu ? 12 : 0)};
  const auto rows = terminal::split(inner, Direction::vertical, constraints);
  terminal::Paragraph({cadence_line(pad, now)}).render(rows[0], buffer);
  draw_gap_strip(pad, rows[1], buffer);
  // Gets the outer area, not `inner`, because `axis_columns` subtracts the border itself.
  terminal::Paragraph(axis_lines(pad, area)).render(rows[2], buffer);
  terminal::Paragraph({held_line(pad)}).render(rows[3], buffer);
  if (pad.imu) draw_imu_block(*pad.imu, rows[4], buffer);
}

}  // namespace gaitctl::imu_view
