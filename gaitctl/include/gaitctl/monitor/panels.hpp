#pragma once
// The monitor's policy panel (the ten rows on top: the header, key help,
// capabilities and camera statistics on its borders; the move and gravity
// tables, limits, head, odometry and power inside) and the power line, which
// the view without robot state shows too.
//
// Drawing is pure apart from reading the camera's status file once per
// frame. Screen thread.
#include <gaitctl/monitor/monitor_state.hpp>
#include <gaitctl/status_files.hpp>
#include <terminal/buffer.hpp>
#include <terminal/text.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace gaitctl::monitor {

// "+0.123" in radians, else "+7.07°".
std::string angle_text(double radians, bool show_radians);

// "deadman — no intent arrived recently, velocity zeroed"; unknown names unchanged.
std::string clamp_reason_text(std::string_view reason);

terminal::Line move_row(const rpc::RobotState& state, bool show_radians, std::string_view label,
                        std::string_view meaning, std::string_view unit, std::size_t index,
                        bool angular);

// " policy walk · t 12.34 s · 50.0 Hz · missed 0 " and the stall warning.
terminal::Line header_line(const MonitorState& state, const rpc::RobotState& robot,
                           Clock::time_point now);
terminal::Line key_help_line(const MonitorState& state);
terminal::Line capabilities_line(const std::optional<rpc::SubscribeResult>& subscribed);
// Empty without statistics.
terminal::Line camera_line(const std::optional<CameraStats>& stats);

// " power   batt 7.40 V 50% · …", the secondary spans only while they fit `width`.
terminal::Line power_line(const MonitorState& state, std::size_t width, Clock::time_point now);

void draw_policy_panel(const MonitorState& state, const terminal::Rect& area,
                       terminal::Buffer& buffer, const rpc::RobotState& robot,
                       Clock::time_point now);

}  // namespace gaitctl::monitor
