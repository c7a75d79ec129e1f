/*
 * Builds the policy panel: a bordered block with titles on its top and bottom edges, and tables
 * and status lines inside. draw_policy_panel divides the area and fills it from small builders,
 * which turn parts of the reported state into styled lines. The builders keep nothing between
 * draws, so a frame follows from the arguments and from the camera statistics read while drawing.
 * Angles stay in radians in the state; the unit switch affects only the text shown.
 */
#include <gaitctl/monitor/panels.hpp>

#include <terminal/layout.hpp>
#include <terminal/widgets.hpp>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "palette.hpp"

namespace gaitctl::monitor {
namespace {

using namespace palette;
using terminal::Line;
using terminal::Span;

constexpr double kDegreesPerRadian = 57.29577951308232;

// Seconds since `then` with the nanoseconds as a fraction.
double seconds_since(Clock::time_point then, Clock::time_point now) {
  // Negative when `then` lies after `now`, which header_line's limit never takes for a stall.
  return std::chrono::duration<double>(now - then).count();
}

// The part before the first line break, without a trailing carriage return.
std::string first_line(std::string_view text) {
  // Without a line break find gives npos and substr keeps the whole text. "timeout\r\ndetails"
  // gives "timeout"; an empty text, or one that begins with a line break, gives "unavailable".
  std::string_view line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line.empty() ? "unavailable" : std::string(line);
}

// The vector is this function's own, so its strings can be moved into the line without touching
// anything of the caller's.
void append(Line& line, std::vector<Span> spans) {
  for (auto& s : spans) line.spans.push_back(std::move(s));
}

// A right-aligned title on a border that already holds a left one of
// `left_width` columns: where the two would meet the left one keeps its
// place, and this one starts after it, cut at the corner.
void draw_right_of(const terminal::Rect& area, std::uint16_t y, std::size_t left_width,
                   const Line& line, terminal::Buffer& buffer) {
  // The two corners take two columns. Below that width the unsigned subtraction on the next line
  // would wrap to a huge room. The empty line that camera_line returns without statistics also
  // stops here.
  if (area.width <= 2 || line.spans.empty()) return;
  const std::size_t room = area.width - 2u;
  const std::size_t width = line.width();
  // One column is kept as a gap after the left title. The cap at `room` keeps `room - offset` from
  // wrapping when the left title fills the border.
  const std::size_t after_left = std::min(left_width + 1, room);
  // In an 80 column area room is 78. After a left title of 30, a line of 40 gets offset max(38,
  // 31) = 38 and ends at the corner; a line of 60 gets max(18, 31) = 31 and is cut to 47 columns.
  const std::size_t offset = std::max(width <= room ? room - width : 0, after_left);
  buffer.set_line(static_cast<std::uint16_t>(area.x + 1 + offset), y, line, room - offset);
}

// A max_khz of 0 means there is no ceiling to compare with, so then the level alone decides. With
// level 0, 1500000 kHz under a maximum of 1800000 still counts as throttled.
bool throttled(const rpc::CpuThrottle& t) {
  return t.level != 0 || (t.max_khz != 0 && t.khz < t.max_khz);
}

}  // namespace

// The sign is written for positive values too, and the degree form brings its own unit: 0.5 rad
// gives "+0.500" or "+28.65°". A caller showing radians has to add the unit itself.
std::string angle_text(double radians, bool show_radians) {
  return show_radians ? fmt::format("{:+.3f}", radians)
                      : fmt::format("{:+.2f}°", radians * kDegreesPerRadian);
}

std::string clamp_reason_text(std::string_view reason) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kTexts{{
      {"fallen", "fallen — the robot is down, the policy is not driving"},
      {"deadman", "deadman — no intent arrived recently, velocity zeroed"},
      {"not_finite", "not_finite — a target was NaN or infinite"},
      {"joint_range", "joint_range — a target was outside the actuator's travel"},
  }};
  for (const auto& [name, text] : kTexts) {
    if (name == reason) return std::string(text);
  }
  // A reason the table lacks is shown as it came, so a new one from the daemon still reaches the
  // screen.
  return std::string(reason);
}

// `index` picks the same axis from the requested and applied arrays and must be valid in both.
// `angular` marks the axis that follows the unit switch; the linear ones are never scaled.
Line move_row(const rpc::RobotState& state, bool show_radians, std::string_view label,
              std::string_view meaning, std::string_view unit, std::size_t index, bool angular) {
  const double asked_raw = state.move.requested[index];
  const double applied_raw = state.move.applied[index];
  const double scale = angular && !show_radians ? kDegreesPerRadian : 1.0;
  // Compared before scaling, so switching units cannot change the colour. The tolerance hides
  // rounding noise, but a difference too small for the two printed decimals still turns the
  // applied value yellow.
  const bool differs = std::abs(asked_raw - applied_raw) > 1e-6;
  return Line(std::vector<Span>{
      span(fmt::format(" {:<5}{:<10}{:>+7.2f}", label, meaning, asked_raw * scale)),
      span(fmt::format("{:>+8.2f}", applied_raw * scale), differs ? yellow() : plain()),
      span(fmt::format("  {}", unit), dim())});
}

Line header_line(const MonitorState& state, const rpc::RobotState& robot, Clock::time_point now) {
  Line line(std::vector<Span>{
      span(" policy "), span(robot.policy, cyan_bold()),
      span(fmt::format(" · t {:.2f} s · ", robot.t)),
      span(fmt::format("{:.1f} Hz", robot.loop.hz), cyan()), span(" · missed "),
      span(fmt::format("{}", robot.loop.missed), robot.loop.missed > 0 ? yellow() : dim()),
      span(" ")});
  // Until a first state has arrived there is no age to judge, and no stall is shown.
  if (state.state_at) {
    // The clamp keeps the division below finite for a rate of 0 and bounds the limit on both
    // sides.
    const double h = std::clamp<double>(state.hz, 1, 200);
    const double since = seconds_since(*state.state_at, now);
    // Five missed periods count as a stall: 0.1 s at 50 Hz, 5 s at 1 Hz or less, and 25 ms at 200
    // Hz or more.
    if (since > 5 / h)
      line.spans.push_back(span(fmt::format("· STALLED {:.1f}s ", since), red_bold()));
  }
  return line;
}

// The unit and pad hints name what the key will do next, not the present state. The tof, camera
// and robot keys are listed only while their panels are hidden.
Line key_help_line(const MonitorState& state) {
  return Line(
      fmt::format(
          " q quits · ↑↓ scrolls · u {} · p {}{}{}{} ", state.show_radians ? "degrees" : "radians",
          state.show_pad ? "hides the pad" : "the raw pad", state.show_tof ? "" : " · t the tof",
          state.show_camera ? "" : " · c the camera", state.show_robot ? "" : " · d the robot"),
      dim());
}

Line capabilities_line(const std::optional<rpc::SubscribeResult>& subscribed) {
  if (!subscribed) return Line(" policy · not reported by gaitd ", dim());
  Line line(std::vector<Span>{span(" policy · ", dim())});
  if (!subscribed->walk) {
    line.spans.push_back(span("none loaded", dim()));
  } else {
    line.spans.push_back(span(*subscribed->walk, cyan_bold()));
    if (subscribed->stand) {
      append(line, {span(" · standing ", dim()), span(*subscribed->stand, cyan())});
    } else {
      line.spans.push_back(span(" · no standing policy", dim()));
    }
    // The two skills with flags of their own come first, then the reported list in its own order,
    // joined like "sit+pick+wave".
    std::vector<std::string> skills;
    if (subscribed->sitstand) skills.emplace_back("sit");
    if (subscribed->ground_pick) skills.emplace_back("pick");
    skills.insert(skills.end(), subscribed->skills.begin(), subscribed->skills.end());
    if (skills.empty()) {
      line.spans.push_back(span(" · no skills", dim()));
    } else {
      append(line,
             {span(" · skills ", dim()), span(fmt::format("{}", fmt::join(skills, "+")), cyan())});
    }
  }
  // Outside the branch above, so the reason appears whether or not a walking policy is loaded.
  if (subscribed->unavailable) {
    line.spans.push_back(span(fmt::format(" — {}", *subscribed->unavailable), yellow()));
  }
  line.spans.push_back(span(" ", dim()));
  return line;
}

Line camera_line(const std::optional<CameraStats>& stats) {
  Line line;
  line.alignment = terminal::Alignment::right;
  if (!stats) return line;
  line.spans.push_back(span(" camera · ", dim()));
  const std::string fps = fmt::format("{:.1f} fps", stats->fps);
  // Up to a tenth below the target passes as normal. With a target of 30, 27 fps is cyan, while 26
  // fps is yellow and names the target beside it.
  if (stats->fps < stats->targetFps * 0.9) {
    append(line, {span(fps, yellow_bold()), span(fmt::format(" of {} ", stats->targetFps), dim())});
  } else {
    line.spans.push_back(span(fps, cyan()));
  }
  if (stats->dropped > 0) {
    append(line, {span(" · ", dim()), span(fmt::format("{} dropped", stats->dropped), yellow())});
  }
  const std::string viewers = stats->consumers == 0 ? " · no viewer "
                              : stats->consumers == 1
                                  ? " · 1 viewer "
                                  : fmt::format(" · {} viewers ", stats->consumers);
  line.spans.push_back(span(viewers, dim()));
  return line;
}

// Warnings are added first and without regard to `width`; only the plain temperatures at the end
// are dropped for lack of room.
Line power_line(const MonitorState& state, std::size_t width, Clock::time_point now) {
  if (!state.health) {
    // With no health result yet, the latest poll error is the most useful thing to show. Once a
    // result exists, it stays on screen and the error is appended to it below.
    return Line(state.health_error
                    ? " power   no health from gaitd — " + first_line(*state.health_error)
                    : std::string(" power   asking gaitd for the battery…"),
                dim());
  }
  const rpc::HealthResult& h = *state.health;
  Line line(std::vector<Span>{span(" power   ")});
  if (h.battery) {
    const double percent = h.battery->percent;
    // Both limits belong to the more urgent colour: 15 % is red, 30 % is yellow and 31 % is green.
    const auto style = percent <= 15 ? red_bold() : percent <= 30 ? yellow() : green();
    line.spans.push_back(span(fmt::format("batt {:.2f} V {}%", h.battery->volts, percent), style));
  } else {
    line.spans.push_back(span("batt not read yet", dim()));
  }
  // Old values are kept but labelled with their age. The cast drops the fraction, so 7.9 s reads
  // as 7 s.
  if (state.health_at && now - *state.health_at > std::chrono::seconds(6)) {
    const auto old = std::chrono::duration_cast<std::chrono::seconds>(now - *state.health_at);
    line.spans.push_back(span(fmt::format(" · {} s old", old.count()), yellow()));
  }
  if (state.health_error) {
    line.spans.push_back(
        span(fmt::format(" · health poll: {}", first_line(*state.health_error)), yellow()));
  }
  if (!h.healthy) {
    const std::string reason = h.reason.value_or("no reason given");
    line.spans.push_back(h.degraded ? span(" · degraded: " + reason, yellow())
                                    : span(" · unhealthy: " + reason, red_bold()));
  }
  // The count must be unbroken; the warning first appears at 25 stale blocks in a row.
  if (h.imu && h.imu->consecutive_stale_blocks > 24) {
    line.spans.push_back(
        span(fmt::format(" · orientation frozen — {} stale reads", h.imu->consecutive_stale_blocks),
             red_bold()));
  }
  if (h.bus.consecutive_errors > 0) {
    line.spans.push_back(
        span(fmt::format(" · bus {} read failures running", h.bus.consecutive_errors), yellow()));
  }
  // Also decides where the CPU temperature goes: inside the throttling warning, or among the
  // secondary texts, but never in both.
  const bool is_throttled = h.cpu_throttle && throttled(*h.cpu_throttle);
  if (is_throttled) {
    const std::string temp = h.cpu_temp_c ? fmt::format("{} °C ", *h.cpu_temp_c) : "";
    line.spans.push_back(span(
        fmt::format(" · cpu {}throttled to {} MHz", temp, h.cpu_throttle->khz / 1000), yellow()));
  }
  std::vector<std::string> secondary;
  if (h.motors) {
    secondary.push_back(
        fmt::format(" · motors {} °C max ({})", h.motors->max_c, h.motors->hottest));
  }
  if (h.cpu_temp_c && !is_throttled)
    secondary.push_back(fmt::format(" · cpu {} °C", *h.cpu_temp_c));
  // Measured in terminal columns, not bytes, since "°" and "·" take more than one byte in UTF-8.
  std::size_t used = line.width();
  for (auto& text : secondary) {
    used += terminal::text_width(text);
    // Stops at the first text that does not fit, so the motor temperature has priority and a
    // shorter CPU text never takes its place.
    if (used > width) break;
    line.spans.push_back(span(std::move(text)));
  }
  return line;
}

void draw_policy_panel(const MonitorState& state, const terminal::Rect& area,
                       terminal::Buffer& buffer, const rpc::RobotState& robot,
                       Clock::time_point now) {
  using terminal::Constraint;
  using Position = terminal::Title::Position;
  terminal::Block block;
  // Kept in variables because their widths are needed again to place the right-hand titles.
  const Line header = header_line(state, robot, now);
  const Line capabilities = capabilities_line(state.subscribe_result);
  block.title(header).title(capabilities, Position::bottom);
  block.render(area, buffer);
  // The border must be drawn before this, or it would overwrite the right-hand titles.
  draw_right_of(area, area.y, header.width(), key_help_line(state), buffer);
  draw_right_of(area, static_cast<std::uint16_t>(area.bottom() - 1), capabilities.width(),
                camera_line(read_camera_stats()), buffer);

  const bool rad = state.show_radians;
  // Four rows hold a table heading and its three axes, three hold limits, head and odometry, and
  // the last holds power. With the borders the panel needs ten rows to show them all.
  const Constraint rows[] = {Constraint::length(4), Constraint::length(3), Constraint::length(1)};
  const auto parts =
      terminal::split(terminal::Block::inner(area), terminal::Direction::vertical, rows);
  const Constraint halves[] = {Constraint::percentage(52), Constraint::percentage(48)};
  const auto tables = terminal::split(parts[0], terminal::Direction::horizontal, halves);

  terminal::Paragraph({Line(" move                asked applied", dim()),
                       move_row(robot, rad, "vx", "forward", "m/s", 0, false),
                       move_row(robot, rad, "vy", "left", "m/s", 1, false),
                       move_row(robot, rad, "vyaw", "turn left", rad ? "rad/s" : "°/s", 2, true)})
      .render(tables[0], buffer);

  const auto& g = robot.safety.gravity;
  Line z_line(fmt::format(" {:<11}{:>+6.2f}", "z up", g[2]));
  append(z_line, {span("   "),
                  robot.safety.fallen ? span("FALLEN", red_bold()) : span("upright", green())});
  terminal::Paragraph({Line(" imu · gravity in the trunk frame", dim()),
                       Line(fmt::format(" {:<11}{:>+6.2f}", "x forward", g[0])),
                       Line(fmt::format(" {:<11}{:>+6.2f}", "y left", g[1])), std::move(z_line)})
      .render(tables[1], buffer);

  // More than one reason can apply to the same command, so they are joined with "; " on one row.
  Line limits;
  if (robot.move.limited_by.empty()) {
    limits = Line(" limits  none — the command went through untouched", dim());
  } else {
    std::vector<std::string> texts;
    for (const auto& reason : robot.move.limited_by) texts.push_back(clamp_reason_text(reason));
    limits = Line(std::vector<Span>{span(" limits  "),
                                    span(fmt::format("{}", fmt::join(texts, "; ")), yellow())});
  }
  const auto& head = robot.head;
  Line head_line(fmt::format(" head    neck_pitch {}  head_pitch {}  head_yaw {}  head_roll {}",
                             angle_text(head[0], rad), angle_text(head[1], rad),
                             angle_text(head[2], rad), angle_text(head[3], rad)));
  // angle_text already writes "°" in degrees, so the unit is added only for radians. A missing
  // gain shows as "kp -" and not as 0, which would look like a real value.
  append(head_line, {span(rad ? " rad   " : "   ", dim()),
                     span(robot.safety.gain ? fmt::format("kp {}", *robot.safety.gain) : "kp -")});
  if (robot.safety.limp)
    head_line.spans.push_back(span(" limp — gains dropped so the robot yields", yellow()));
  Line odom(fmt::format(" odom    x {:>+6.2f} m  y {:>+6.2f} m  yaw {}", robot.odom.position[0],
                        robot.odom.position[1], angle_text(robot.odom.yaw, rad)));
  terminal::Paragraph({std::move(limits), std::move(head_line), std::move(odom)})
      .render(parts[1], buffer);
  terminal::Paragraph({power_line(state, parts[2].width, now)}).render(parts[2], buffer);
}

}  // namespace gaitctl::monitor
