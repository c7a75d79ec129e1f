#pragma once
// The monitor's three optional blocks, the raw pad, the depth sensor and the
// camera: each hands its fields of the screen state to its panel
// (gaitctl/screens), which also says what the block's reader last reported.
//
// Pure; screen thread; cannot fail.
#include <gaitctl/monitor/monitor_state.hpp>
#include <terminal/buffer.hpp>

#include <cstdint>

namespace gaitctl::monitor {

// The pad block's rows: 20 with the pad's IMU, else 8; 0 while hidden.
std::uint16_t pad_block_rows(const MonitorState& state);

void draw_pad_block(const MonitorState& state, const terminal::Rect& area, terminal::Buffer& buffer,
                    Clock::time_point now);
void draw_tof_panel(const MonitorState& state, const terminal::Rect& area, terminal::Buffer& buffer,
                    Clock::time_point now);
void draw_camera_panel(const MonitorState& state, const terminal::Rect& area,
                       terminal::Buffer& buffer, Clock::time_point now);

}  // namespace gaitctl::monitor
