#pragma once
// The monitor's three optional blocks, the raw pad, the depth sensor and the
// camera, each drawn as its frame with its titles and what its reader last
// said; the block's inside is a plain summary for now.
//
// Pure; screen thread.
#include <gaitctl/monitor/monitor_state.hpp>
#include <terminal/buffer.hpp>

namespace gaitctl::monitor {

void draw_pad_block(const MonitorState& state, const terminal::Rect& area,
                    terminal::Buffer& buffer);
void draw_tof_panel(const MonitorState& state, const terminal::Rect& area, terminal::Buffer& buffer,
                    Clock::time_point now);
void draw_camera_panel(const MonitorState& state, const terminal::Rect& area,
                       terminal::Buffer& buffer, Clock::time_point now);

}  // namespace gaitctl::monitor
