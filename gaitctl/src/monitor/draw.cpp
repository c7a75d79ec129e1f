/*
 * Paints one monitor frame from MonitorState into a terminal buffer. Until a robot state has
 * arrived, draw shows the optional blocks and a message; after that it splits the screen with
 * main_areas and fills each area in turn. Layout and drawing depend on each other through the
 * state: draw first stores how many joint rows fit and clamps the scroll position, and the joint
 * table and its title then read both. The robot column, with its path map, appears only on wide
 * screens with a body model.
 */
#include <gaitctl/monitor/draw.hpp>
#include <gaitctl/monitor/panels.hpp>
#include <gaitctl/monitor/side_blocks.hpp>
#include <gaitctl/screens/tof_projection.hpp>
#include <terminal/layout.hpp>
#include <terminal/widgets.hpp>
#include <zorl/joint_names.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "palette.hpp"

namespace gaitctl::monitor {
namespace {

using namespace palette;
using terminal::Constraint;
using terminal::Line;
using terminal::Rect;
using terminal::repeated;
using Position = terminal::Title::Position;

// With 12 cells per side, one cell stands for about 0.0167 rad.
constexpr double kBarFullScale = 0.2;  // rad per side
constexpr int kBarCells = 12;
// The robot column needs 84 + 26 = 110 screen columns before it is shown at all.
constexpr std::uint16_t kLeftMin = 84;
constexpr std::uint16_t kPoseMin = 26;
constexpr std::uint16_t kPoseMax = 74;
constexpr std::uint16_t kPathRows = 12;
constexpr std::uint16_t kPathFromColumnRows = 30;
constexpr auto kPosePointsFor = std::chrono::milliseconds(400);
constexpr pose_view::Rgb kFloorPoint{70, 160, 80};
constexpr pose_view::Rgb kObstaclePoint{225, 200, 70};

// A hidden panel gets zero rows, so the layouts can list it unconditionally and its place in the
// split result stays fixed.
std::uint16_t tof_height(const MonitorState& state) {
  return state.show_tof ? 10 : 0;
}
std::uint16_t camera_height(const MonitorState& state) {
  return state.show_camera ? 16 : 0;
}

// The degree figure is kBarFullScale converted by hand (0.2 rad is about 11.459°, shown as
// ±11.5°), so the two must change together.
std::string bar_scale(bool show_radians) {
  return show_radians ? fmt::format("±{:.2f} rad", kBarFullScale)
                      : fmt::format("±{:.1f}°", 11.459155902616466);
}

// Colours by share of full scale: below 0.05 rad is green, from there to 0.12 rad yellow, beyond
// that red. So 0.03 rad gives 0.15 and green, 0.1 rad gives 0.5 and yellow. NaN and infinity are
// caught first, since NaN would fail both comparisons and come out red.
terminal::Style error_style(double error) {
  if (!std::isfinite(error)) return magenta_bold();
  const double r = std::abs(error) / kBarFullScale;
  return r < 0.25 ? green() : r < 0.6 ? yellow() : red();
}

// A missing value shows as a dim dash, which keeps it apart from a true zero.
Line value_cell(const std::optional<double>& value, bool show_radians) {
  if (!value) return Line("-", dim());
  return Line(angle_text(*value, show_radians));
}

// Shared by the fallback and the full screen, so the three blocks keep working without a robot
// state. The rectangles must come from a layout that used the same show flags.
void draw_optional_blocks(const MonitorState& state, const Rect& pad, const Rect& tof,
                          const Rect& camera, terminal::Buffer& buffer, Clock::time_point now) {
  if (state.show_pad) draw_pad_block(state, pad, buffer, now);
  if (state.show_tof) draw_tof_panel(state, tof, buffer, now);
  if (state.show_camera) draw_camera_panel(state, camera, buffer, now);
}

// Used while no robot state has arrived. The message area comes last and takes at least 3 rows,
// after the optional blocks have had theirs.
void draw_fallback(const MonitorState& state, terminal::Buffer& buffer, Clock::time_point now) {
  const Constraint rows[] = {Constraint::length(pad_block_rows(state)),
                             Constraint::length(tof_height(state)),
                             Constraint::length(camera_height(state)), Constraint::min(3)};
  const auto parts = terminal::split(buffer.area(), terminal::Direction::vertical, rows);
  draw_optional_blocks(state, parts[0], parts[1], parts[2], buffer, now);
  std::vector<Line> lines;
  const std::string message = state.robot_error
                                  ? fmt::format(
                                        "no gaitd: {}\nthe pad, tof and camera blocks still work — "
                                        "p, t and c toggle them",
                                        *state.robot_error)
                                  : std::string("waiting for robot.state…");
  // Splits the message at newlines, one dim Line per piece. On the last piece find gives npos, so
  // substr takes the whole rest and the loop ends after adding it.
  std::string_view rest = message;
  for (;;) {
    const auto cut = rest.find('\n');
    lines.emplace_back(std::string(rest.substr(0, cut)), dim());
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  lines.emplace_back();
  const Rect area = parts[3];
  // The width is unsigned, so an area of 2 columns or fewer is given 0 instead of wrapping to a
  // huge number.
  lines.push_back(power_line(state, area.width > 2 ? area.width - 2u : 0u, now));
  terminal::Block block;
  block.title(Line(" monitor "));
  block.render(area, buffer);
  terminal::Paragraph(std::move(lines)).render(terminal::Block::inner(area), buffer);
}

// Hands the table all rows plus the scroll offset. state.page_rows and state.scroll must already
// fit this area, which draw sees to before calling.
void draw_joints(MonitorState& state, const rpc::RobotState& robot, const Rect& area,
                 std::size_t rows, terminal::Buffer& buffer) {
  terminal::Block block;
  block.title(Line(" joints "))
      .title(Line(joints_title(rows, state.page_rows, state.scroll, state.show_radians), dim()),
             Position::top, terminal::Alignment::right);
  block.render(area, buffer);
  const auto header_style = terminal::Style{}.set_bold().set_dim();
  terminal::Table table{
      .header = {Line("joint"), Line("measured"), Line("commanded"), Line("error"),
                 Line("deviation")},
      .header_style = header_style,
      .rows = joint_rows(robot, state.show_radians, rows),
      .widths = {Constraint::length(15), Constraint::length(9), Constraint::length(9),
                 Constraint::length(9), Constraint::min(25)}};
  table.render(terminal::Block::inner(area), buffer, state.scroll);
}

void draw_rate(const MonitorState& state, const Rect& area, terminal::Buffer& buffer) {
  terminal::Block block;
  block.title(Line(rate_title(state)));
  block.render(area, buffer);
  // The scale is the highest rate seen since the monitor started, not just the highest in the
  // window, so the bars do not rescale when an old peak leaves it. The floor of 1 keeps the scale
  // above zero while the rates are all 0.
  terminal::Sparkline{.samples = state.rate_window.newest_first(),
                      .max = std::max<std::uint64_t>(state.rate_peak_hz, 1),
                      .style = cyan()}
      .render(terminal::Block::inner(area), buffer);
}

// The floor and obstacle zones of a depth frame at most 0.4 s old.
std::vector<pose_view::PosePoint> pose_points(const MonitorState& state, Clock::time_point now) {
  std::vector<pose_view::PosePoint> points;
  // An old frame would put obstacles where the robot no longer sees them, so the view then goes
  // without points.
  if (!state.tof_at || now - *state.tof_at > kPosePointsFor) return points;
  const auto zones = tof_points_in_body(state.tof_frame, state.robot_state, *state.head_geometry);
  if (!zones) return points;
  for (const ZoneResult& zone : *zones) {
    // Zones of other classes are left out; floor and obstacle points differ only in colour.
    if (zone.kind != ZoneClass::floor && zone.kind != ZoneClass::obstacle) continue;
    points.push_back({static_cast<float>(zone.point.x), static_cast<float>(zone.point.y),
                      static_cast<float>(zone.point.z),
                      zone.kind == ZoneClass::floor ? kFloorPoint : kObstaclePoint});
  }
  return points;
}

// areas.pose must hold a value, as it is dereferenced without a test; areas.path may be empty, and
// then only the robot is drawn.
void draw_pose_column(MonitorState& state, const pose_view::BodyModel& model,
                      const rpc::RobotState& robot, const MainAreas& areas,
                      terminal::Buffer& buffer, Clock::time_point now) {
  terminal::Block block;
  block.title(Line(" robot "))
      .title(Line(" d hides · ← → orbits ", dim()), Position::bottom, terminal::Alignment::right);
  block.render(*areas.pose, buffer);
  const auto points = pose_points(state, now);
  // Copies the reported poses into the type the pose view takes, in the order they were received.
  std::vector<pose_view::LinkPose> skeleton;
  skeleton.reserve(robot.skeleton.size());
  for (const rpc::PoseState& pose : robot.skeleton) skeleton.push_back({pose.pos, pose.quat});
  pose_view::draw_pose(state.pose_view, model, robot.joints, skeleton, robot.safety.gravity, points,
                       terminal::Block::inner(*areas.pose), buffer, now);
  if (!areas.path) return;
  terminal::Block path;
  path.title(Line(" path "))
      .title(Line(fmt::format(" {:.1f} m across ", state.path_map.across_m()), dim()),
             Position::bottom, terminal::Alignment::right);
  path.render(*areas.path, buffer);
  state.path_map.draw(terminal::Block::inner(*areas.path), buffer);
}

}  // namespace

// Takes the longest of the three, so the known joints keep their rows when a state carries fewer
// readings, and extra readings or targets still get a row.
std::size_t joint_row_count(const rpc::RobotState& robot) {
  return std::max({robot.joints.size(), robot.targets.size(), zorl::JOINT_COUNT});
}

// Cuts the robot column off the right side first, then stacks the panels in what is left. A screen
// 120 wide gives the column 36 and the panels 84; at 200 wide the column stops at 74 and the
// panels get 126. areas.pose is set only when a body model exists, which draw relies on.
MainAreas main_areas(const MonitorState& state, const Rect& screen, std::size_t rows) {
  MainAreas areas;
  Rect left = screen;
  std::optional<Rect> column;
  if (state.show_robot && state.body_model() && screen.width >= kLeftMin + kPoseMin) {
    const auto width = std::min<std::uint16_t>(screen.width - kLeftMin, kPoseMax);
    const Constraint split[] = {Constraint::min(kLeftMin), Constraint::length(width)};
    const auto parts = terminal::split(screen, terminal::Direction::horizontal, split);
    left = parts[0];
    column = parts[1];
  }
  const std::uint16_t pad = pad_block_rows(state), tof = tof_height(state),
                      camera = camera_height(state);
  // The 13 is the 10 rows of the policy panel plus the 3 that the joint panel needs beyond its
  // data rows. Rows left over go to the rate panel, from 3 up to 6. With 15 joints, no optional
  // blocks and a height of 33, fixed is 28 and spare is 5, so the rate panel gets 5 and the joint
  // panel 18, just enough for its 15 rows.
  const std::size_t fixed = rows + pad + tof + camera + 13;
  // Compared before subtracting, since the unsigned difference would wrap on a short screen.
  const std::size_t spare = left.height > fixed ? left.height - fixed : 0;
  const auto rate = static_cast<std::uint16_t>(std::clamp<std::size_t>(spare, 3, 6));
  // The order here is the order on screen, and the numbered parts below depend on it.
  const Constraint heights[] = {Constraint::length(10),  Constraint::length(pad),
                                Constraint::length(tof), Constraint::length(camera),
                                Constraint::min(4),      Constraint::length(rate)};
  const auto parts = terminal::split(left, terminal::Direction::vertical, heights);
  areas.policy = parts[0];
  areas.pad = parts[1];
  areas.tof = parts[2];
  areas.camera = parts[3];
  areas.joints = parts[4];
  areas.rate = parts[5];
  if (column) {
    // 30 rows is just enough for 18 of robot view and 12 of path map; a shorter column gives all
    // of its rows to the robot.
    if (column->height >= kPathFromColumnRows) {
      const Constraint split[] = {Constraint::min(18), Constraint::length(kPathRows)};
      const auto pose_parts = terminal::split(*column, terminal::Direction::vertical, split);
      areas.pose = pose_parts[0];
      areas.path = pose_parts[1];
    } else {
      areas.pose = column;
    }
  }
  return areas;
}

// Draws a bar growing left from the centre for a negative error and right for others. An error of
// -0.05 rad is a quarter of full scale, so 3 filled cells stand left of the centre line after 9
// dots. The error must be finite, since it is rounded to an integer; joint_rows checks this before
// calling.
Line deviation_bar(double error) {
  const double r = std::abs(error) / kBarFullScale;
  const auto cells = static_cast<long>(std::round(r * kBarCells));
  const int n = static_cast<int>(std::min<long>(cells, kBarCells));
  // Tested on the rounded count, so the arrow appears only from 13 cells on: 0.205 rad rounds to
  // 12 and shows a plain full bar, while 0.3 rad gives 18 and shows the arrow.
  const bool overflow = cells > kBarCells;
  const auto colour = error_style(error);
  const auto bold = terminal::Style(colour).set_bold();
  if (error < 0) {
    return Line(std::vector<terminal::Span>{overflow ? span("«", bold) : span(" "),
                                            span(repeated("·", kBarCells - n), dim()),
                                            span(repeated("█", n), colour), span("│", dim()),
                                            span(repeated("·", kBarCells), dim()), span(" ")});
  }
  return Line(std::vector<terminal::Span>{span(" "), span(repeated("·", kBarCells), dim()),
                                          span("│", dim()), span(repeated("█", n), colour),
                                          span(repeated("·", kBarCells - n), dim()),
                                          overflow ? span("»", bold) : span(" ")});
}

// Builds exactly rows entries, whatever the lengths of the two arrays. Indexes past the known
// names are labelled by number, counted from 0.
std::vector<std::vector<Line>> joint_rows(const rpc::RobotState& robot, bool show_radians,
                                          std::size_t rows) {
  std::vector<std::vector<Line>> out;
  out.reserve(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    const std::string name =
        i < zorl::JOINT_COUNT ? std::string(zorl::JOINT_NAMES[i]) : fmt::format("joint {}", i);
    const std::optional<double> m =
        i < robot.joints.size() ? std::optional(robot.joints[i]) : std::nullopt;
    const std::optional<double> c =
        i < robot.targets.size() ? std::optional(robot.targets[i]) : std::nullopt;
    // These defaults stay when either value is missing. If both are present but the difference is
    // not finite, the error text is replaced and coloured, yet the deviation still says there is
    // no reading.
    Line error("-", dim());
    Line deviation("no reading", dim());
    if (m && c) {
      // Measured minus commanded, so a joint short of a positive target gives a negative error and
      // a bar to the left.
      const double d = *m - *c;
      error = Line(angle_text(d, show_radians), error_style(d));
      if (std::isfinite(d)) deviation = deviation_bar(d);
    }
    out.push_back({Line(name, cyan()), value_cell(m, show_radians), value_cell(c, show_radians),
                   std::move(error), std::move(deviation)});
  }
  return out;
}

// Shows the visible range only when the rows do not all fit. With 20 rows, a page of 8 and a
// scroll of 5 it reads 6–13 of 20: scroll counts from 0, the title from 1.
std::string joints_title(std::size_t rows, std::uint64_t page_rows, std::uint64_t scroll,
                         bool show_radians) {
  const char* unit = show_radians ? "radians" : "degrees";
  if (rows > page_rows) {
    return fmt::format(" {} · bar {} · {}–{} of {} · ↑↓ scrolls ", unit, bar_scale(show_radians),
                       scroll + 1, std::min<std::uint64_t>(rows, scroll + page_rows), rows);
  }
  return fmt::format(" {} · bar reaches {} ", unit, bar_scale(show_radians));
}

// Low and high come from the recent window, while the frame count and the full height cover the
// whole run. An empty window returns early, because minmax_element would then give end iterators
// that must not be dereferenced.
std::string rate_title(const MonitorState& state) {
  if (state.rate_window.empty()) return " loop rate ";
  const auto values = state.rate_window.newest_first();
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  return fmt::format(" loop rate · {}–{} Hz over {} frames · full height {} Hz · newest right ",
                     *low, *high, state.states_received, state.rate_peak_hz);
}

// Changes state as well as the buffer, so the order of the steps matters: the layout gives the
// page size, the page size limits the scroll, and only then is the joint panel drawn.
void draw(MonitorState& state, terminal::Buffer& buffer, Clock::time_point now) {
  if (!state.robot_state) {
    draw_fallback(state, buffer, now);
    return;
  }
  const rpc::RobotState& robot = *state.robot_state;
  const std::size_t rows = joint_row_count(robot);
  const MainAreas areas = main_areas(state, buffer.area(), rows);
  // Three rows of the joint panel hold no joint data. handle_key later uses this number as the
  // step for the page keys.
  state.page_rows = areas.joints.height > 3 ? areas.joints.height - 3u : 0u;
  const std::uint64_t last_start = rows > state.page_rows ? rows - state.page_rows : 0;
  // Key presses may push scroll past the end, and it is pulled back here. With 20 rows and a panel
  // height of 11, a page holds 8 rows and scroll stops at 12.
  state.scroll = std::min(state.scroll, last_start);

  draw_policy_panel(state, areas.policy, buffer, robot, now);
  draw_optional_blocks(state, areas.pad, areas.tof, areas.camera, buffer, now);
  draw_joints(state, robot, areas.joints, rows, buffer);
  draw_rate(state, areas.rate, buffer);
  if (areas.pose) draw_pose_column(state, *state.body_model(), robot, areas, buffer, now);
}

}  // namespace gaitctl::monitor
