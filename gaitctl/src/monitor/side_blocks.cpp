/*
 * Connects the monitor's state to the panel drawers, which know nothing of `MonitorState`: each
 * function picks out the fields its panel needs and passes them on with the time and area.
 */
#include <gaitctl/monitor/side_blocks.hpp>
#include <gaitctl/screens/camera_panel.hpp>
#include <gaitctl/screens/pad_block.hpp>
#include <gaitctl/screens/tof_panel.hpp>

namespace gaitctl::monitor {

// A hidden pad block asks for no rows, so its height can go straight into a layout.
std::uint16_t pad_block_rows(const MonitorState& state) {
  return state.show_pad ? imu_view::pad_block_height(state.pad) : 0;
}

void draw_pad_block(const MonitorState& state, const terminal::Rect& area, terminal::Buffer& buffer,
                    Clock::time_point now) {
  imu_view::draw_pad_block(state.pad, now, area, buffer);
}

void draw_tof_panel(const MonitorState& state, const terminal::Rect& area, terminal::Buffer& buffer,
                    Clock::time_point now) {
  // `head_geometry` is dereferenced untested, so it must be set before this panel is drawn.
  const TofPanelInput input{state.tof_stream, state.tof_frame,   state.tof_at,
                            state.tof_error,  state.robot_state, *state.head_geometry};
  // The argument type selects the overload taking a `TofPanelInput`; this is not recursion.
  draw_tof_panel(input, now, area, buffer);
}

void draw_camera_panel(const MonitorState& state, const terminal::Rect& area,
                       terminal::Buffer& buffer, Clock::time_point now) {
  const CameraPanelInput input{state.camera_frame, state.camera_frame_at, state.camera_error};
  draw_camera_panel(input, now, area, buffer);
}

}  // namespace gaitctl::monitor
