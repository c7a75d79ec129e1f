#pragma once
// The full-screen monitor's screen state and the messages its reader threads
// send: the state is owned by the screen thread alone, and every message
// carries its record whole, parsed on the reader's thread, so applying one
// only moves it into place.
//
// `apply_update` says whether the screen must be redrawn, or ends the view
// (the robot stream ended: its text, status 3). `handle_key` carries out one
// key press. Pure apart from the times passed in; screen thread.
#include <gaitctl/monitor/path_map.hpp>
#include <gaitctl/screens/camera_panel.hpp>
#include <gaitctl/screens/pad_link.hpp>
#include <gaitctl/screens/pose_view.hpp>
#include <gaitctl/tool_error.hpp>
#include <kinematics/head.hpp>
#include <rpc/chorale_records.hpp>
#include <rpc/health_result.hpp>
#include <rpc/monitor_replies.hpp>
#include <rpc/pad_report.hpp>
#include <rpc/robot_state.hpp>
#include <terminal/events.hpp>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace gaitctl::monitor {

using Clock = std::chrono::steady_clock;

// At most 600 values, newest first; the storage is fixed, nothing moves.
class Window {
 public:
  static constexpr std::size_t kCapacity = 600;

  void push(std::uint64_t value);
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // 0 is the newest.
  std::uint64_t operator[](std::size_t i) const;
  std::vector<std::uint64_t> newest_first() const;

 private:
  std::array<std::uint64_t, kCapacity> values_{};
  std::size_t newest_ = 0;  // index of the newest value
  std::size_t size_ = 0;
};

namespace msg {
struct Text {
  std::string text;
};
struct StreamEnded : Text {};
struct PadError : Text {};
struct TofError : Text {};
struct CameraError : Text {};
struct HealthError : Text {};
}  // namespace msg

using MonitorMsg =
    std::variant<rpc::RobotState, rpc::SubscribeResult, msg::StreamEnded, rpc::PadReport,
                 msg::PadError, rpc::TofFrame, rpc::TofStreamResult, msg::TofError, FetchedSnapshot,
                 msg::CameraError, rpc::HealthResult, msg::HealthError>;

struct MonitorState {
  PathMap path_map;
  std::optional<rpc::RobotState> robot_state;
  std::optional<Clock::time_point> state_at;
  Window rate_window;
  std::uint64_t rate_peak_hz = 0;
  std::uint64_t states_received = 0;
  std::optional<rpc::SubscribeResult> subscribe_result;
  std::optional<std::string> robot_error;  // why there is no robot stream at all
  std::optional<rpc::HealthResult> health;
  std::optional<Clock::time_point> health_at;
  std::optional<std::string> health_error;
  std::optional<rpc::TofStreamResult> tof_stream;
  std::optional<rpc::TofFrame> tof_frame;
  std::optional<Clock::time_point> tof_at;
  std::optional<std::string> tof_error;
  std::optional<FetchedSnapshot> camera_frame;
  std::optional<Clock::time_point> camera_frame_at;
  std::optional<std::string> camera_error;
  imu_view::PadLink pad;  // the raw pad tap and the pad's IMU record
  std::optional<Clock::time_point> imu_redraw_at;
  // For the depth zones' floor classes.
  const kinematics::HeadGeometry* head_geometry = &kinematics::HeadGeometry::for_embedded_model();
  // The pose drawing's camera and cache; the state is made when the monitor starts.
  pose_view::PoseViewState pose_view{Clock::now()};
  // Where the pose drawing's body model comes from; read only while `show_robot`
  // is set, and no model means no pose column.
  const std::optional<pose_view::BodyModel>& (*body_model)() = &pose_view::body_model_cell;
  std::uint64_t scroll = 0;
  std::uint64_t page_rows = 0;  // written by the drawing
  std::uint32_t hz = 10;
  bool show_radians = false;
  bool show_pad = false;
  bool show_robot = true;
  bool show_tof = false;
  bool show_camera = false;

  // The initial state; the raw pad block shows when there is no robot stream.
  static MonitorState initial(std::uint32_t hz, std::optional<std::string> robot_error);
};

// true: redraw. The error ends the view.
std::expected<bool, ToolError> apply_update(MonitorState& state, MonitorMsg message,
                                            Clock::time_point now);

void clear_camera(MonitorState& state);

struct KeyEffect {
  bool quit = false;
  bool redraw = false;
  std::optional<bool> camera_shown;  // to tell the camera reader
};
KeyEffect handle_key(MonitorState& state, const terminal::Key& key);

}  // namespace gaitctl::monitor
