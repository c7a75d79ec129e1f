#pragma once
// The monitor's depth panel: a bordered block with the sensor's zone matrix,
// each zone's distance coloured from near (red) to far (blue), floor hits in
// green, and titles that say which sensor answered, how many zones ranged
// and how old the frame is. Without a frame the panel says what it waits
// for or why nothing comes.
//
// Drawing only reads its inputs; it runs on the screen thread that owns the
// buffer and cannot fail (what lies outside the buffer is cut).
#include <gaitctl/screens/tof_projection.hpp>
#include <kinematics/head.hpp>
#include <rpc/chorale_records.hpp>
#include <rpc/robot_state.hpp>
#include <terminal/buffer.hpp>
#include <terminal/text.hpp>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace gaitctl::monitor {

// The fields of the monitor's screen state the panel reads, by reference.
struct TofPanelInput {
  const std::optional<rpc::TofStreamResult>& stream;  // the answer to `tof.stream`
  const std::optional<rpc::TofFrame>& frame;          // the latest frame
  const std::optional<std::chrono::steady_clock::time_point>& frame_at;  // when it came
  const std::optional<std::string>& error;  // the depth reader's latest failure
  // For the floor classes of the zones (tof_projection.hpp).
  const std::optional<rpc::RobotState>& robot_state;
  const kinematics::HeadGeometry& head_geometry;
};

// The whole panel into `area` (10 rows in the monitor), borders included.
void draw_tof_panel(const TofPanelInput& input, std::chrono::steady_clock::time_point now,
                    const terminal::Rect& area, terminal::Buffer& buffer);

// One zone's cell, five columns: "   · " nothing in range (or no status),
// "   x " could not measure, else the distance "{:>4.2f} " (at most 9.99)
// coloured by its class: floor green, too close plain, otherwise by distance.
terminal::Span tof_cell(const rpc::TofFrame& frame, std::size_t zone,
                        std::optional<ZoneClass> zone_class);

// The matrix lines for an inner area of `width` × `height`: as many rows and
// columns of the frame as fit, row 0 on top; `zones` as tof_points_in_body
// gives them.
std::vector<terminal::Line> tof_rows(const rpc::TofFrame& frame,
                                     const std::optional<ZoneResults>& zones, std::uint16_t width,
                                     std::uint16_t height);

}  // namespace gaitctl::monitor
