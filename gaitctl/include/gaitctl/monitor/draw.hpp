#pragma once
// One frame of the full-screen monitor. Before the first robot state: the
// optional blocks over a " monitor " block that says what it waits for (or
// why there is no robot stream). Then the main view: the policy panel, the
// optional blocks, the joints table (measured against commanded, with a
// deviation bar), the loop-rate chart and, on screens 110 columns wide or
// more, a pose column (the robot figure, only when the body model loaded)
// with the path map below it when it is 30 rows high.
//
// `draw` clamps `scroll`, writes `page_rows` back and lets the pose drawing
// keep its picture in `pose_view`. Pure apart from the camera status file the
// policy panel reads and the body model loaded on first use; screen thread.
#include <gaitctl/monitor/monitor_state.hpp>
#include <terminal/buffer.hpp>
#include <terminal/text.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace gaitctl::monitor {

struct MainAreas {
  terminal::Rect policy, pad, tof, camera, joints, rate;
  std::optional<terminal::Rect> pose;  // the pose column's drawing, when there is a column
  std::optional<terminal::Rect> path;  // below it, when the column is high enough
};

// Rows of the joints table: at least the fifteen joints.
std::size_t joint_row_count(const rpc::RobotState& robot);
MainAreas main_areas(const MonitorState& state, const terminal::Rect& screen, std::size_t rows);

std::vector<std::vector<terminal::Line>> joint_rows(const rpc::RobotState& robot, bool show_radians,
                                                    std::size_t rows);
// The 27 columns centred on "│": d < 0 grows left, d ≥ 0 right, 12 cells a side for 0.2 rad.
terminal::Line deviation_bar(double error);
std::string joints_title(std::size_t rows, std::uint64_t page_rows, std::uint64_t scroll,
                         bool show_radians);
std::string rate_title(const MonitorState& state);

void draw(MonitorState& state, terminal::Buffer& buffer, Clock::time_point now);

}  // namespace gaitctl::monitor
