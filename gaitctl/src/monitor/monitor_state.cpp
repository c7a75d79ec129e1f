/*
 * Holds the rules by which messages and key presses change MonitorState, apart from any drawing.
 * apply_update stores one incoming message and answers whether the screen needs a redraw, or
 * returns an error when the robot stream has ended. handle_key changes the view settings and
 * reports redraw, quit and camera changes to its caller. Data for hidden panels is mostly stored
 * all the same, so a panel has something to show as soon as it is switched on.
 */
#include <gaitctl/monitor/monitor_state.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace gaitctl::monitor {
namespace {

constexpr std::uint8_t kStreamEndedStatus = 3;
// Limits redraws caused by IMU batches to about 30 per second.
constexpr auto kImuRedrawEvery = std::chrono::milliseconds(33);

void apply_robot_state(MonitorState& state, rpc::RobotState robot, Clock::time_point now) {
  // std::max returns its first argument when that is NaN, so NaN gets through here. The negated
  // test below then catches it, where a plain hz < 0 would not.
  const double hz = std::max(robot.loop.hz, 0.0);
  // NaN rates count as 0; huge ones saturate.
  const std::uint64_t rounded = !(hz >= 0)     ? 0
                                : hz >= 1.8e19 ? std::numeric_limits<std::uint64_t>::max()
                                               : static_cast<std::uint64_t>(std::round(hz));
  state.rate_window.push(rounded);
  state.rate_peak_hz = std::max(state.rate_peak_hz, rounded);
  ++state.states_received;
  state.state_at = now;
  state.path_map.push(robot.odom.position[0], robot.odom.position[1], robot.odom.yaw);
  // Moved last, because the lines above still read from robot.
  state.robot_state = std::move(robot);
}

// The report is applied even while the panel is hidden; only the redraw is held back. IMU batches
// at 0, 10 and 34 ms redraw at 0 and 34, while other reports redraw at once.
bool apply_pad(MonitorState& state, const rpc::PadReport& report, Clock::time_point now) {
  state.pad.apply(report, now);
  if (!state.show_pad) return false;
  if (!std::holds_alternative<rpc::PadImuBatch>(report.report)) return true;
  if (state.imu_redraw_at && now - *state.imu_redraw_at < kImuRedrawEvery) return false;
  state.imu_redraw_at = now;
  return true;
}

}  // namespace

// Fills the ring backwards, so that reading forwards from newest_ goes from new to old. With a
// capacity of 4, the slots used are 0, 3, 2, 1 and then 0 again, overwriting the oldest value.
// Adding kCapacity - 1 steps back by one without going below zero.
void Window::push(std::uint64_t value) {
  newest_ = size_ == 0 ? 0 : (newest_ + kCapacity - 1) % kCapacity;
  values_[newest_] = value;
  size_ = std::min(size_ + 1, kCapacity);
}

// Index 0 is the newest value. i must be below size_, as the modulo would otherwise return a stale
// or unset slot.
std::uint64_t Window::operator[](std::size_t i) const {
  return values_[(newest_ + i) % kCapacity];
}

std::vector<std::uint64_t> Window::newest_first() const {
  std::vector<std::uint64_t> out;
  out.reserve(size_);
  for (std::size_t i = 0; i < size_; ++i) out.push_back((*this)[i]);
  return out;
}

// Without a robot connection the pad panel starts visible, as it can work without one.
MonitorState MonitorState::initial(std::uint32_t hz, std::optional<std::string> robot_error) {
  MonitorState state;
  state.hz = hz;
  state.show_pad = robot_error.has_value();
  state.robot_error = std::move(robot_error);
  return state;
}

// The result is true when the change can be seen on screen. Messages are moved from, so the
// caller's message is spent afterwards.
std::expected<bool, ToolError> apply_update(MonitorState& state, MonitorMsg message,
                                            Clock::time_point now) {
  return std::visit(
      [&](auto& m) -> std::expected<bool, ToolError> {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, rpc::RobotState>) {
          apply_robot_state(state, std::move(m), now);
          return true;
        } else if constexpr (std::is_same_v<M, rpc::SubscribeResult>) {
          state.subscribe_result = std::move(m);
          return true;
        } else if constexpr (std::is_same_v<M, msg::StreamEnded>) {
          // The only message that ends the monitor with an error; the others just update state.
          return std::unexpected(ToolError{std::move(m.text), kStreamEndedStatus});
        } else if constexpr (std::is_same_v<M, rpc::PadReport>) {
          return apply_pad(state, m, now);
        } else if constexpr (std::is_same_v<M, msg::PadError>) {
          state.pad.fail(std::move(m.text));
          return state.show_pad;
        } else if constexpr (std::is_same_v<M, rpc::TofFrame>) {
          state.tof_frame = std::move(m);
          state.tof_at = now;
          state.tof_error.reset();
          return state.show_tof;
        } else if constexpr (std::is_same_v<M, rpc::TofStreamResult>) {
          state.tof_stream = std::move(m);
          state.tof_error.reset();
          return state.show_tof;
        } else if constexpr (std::is_same_v<M, msg::TofError>) {
          state.tof_error = std::move(m.text);
          // A depth error drops the last frame and stream details, while a camera or health error
          // keeps the last good data beside the error text.
          state.tof_frame.reset();
          state.tof_stream.reset();
          return state.show_tof;
        } else if constexpr (std::is_same_v<M, FetchedSnapshot>) {
          state.camera_frame = std::move(m);
          state.camera_frame_at = now;
          state.camera_error.reset();
          return true;
        } else if constexpr (std::is_same_v<M, msg::CameraError>) {
          state.camera_error = std::move(m.text);
          return state.show_camera;
        } else if constexpr (std::is_same_v<M, rpc::HealthResult>) {
          state.health = std::move(m);
          state.health_at = now;
          state.health_error.reset();
          return true;
        } else {
          // Reached for the last message type only, so adding a type to the variant without a
          // branch stops the build here.
          static_assert(std::is_same_v<M, msg::HealthError>);
          state.health_error = std::move(m.text);
          return true;
        }
      },
      message);
}

void clear_camera(MonitorState& state) {
  state.camera_frame.reset();
  state.camera_frame_at.reset();
  state.camera_error.reset();
}

// A key without a meaning returns a default KeyEffect. camera_shown is filled only by the c key,
// which lets the caller tell a camera switch from other redraws.
KeyEffect handle_key(MonitorState& state, const terminal::Key& key) {
  using Code = terminal::Key::Code;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  KeyEffect effect;
  effect.redraw = true;
  const KeyEffect quit{true, false, std::nullopt};
  const auto turn = [&](int steps) { pose_view::turn_orbit(state.pose_view, steps); };
  // At least 1, so the page keys still move when no joint rows fit or nothing has been drawn yet.
  const auto page = std::max<std::uint64_t>(state.page_rows, 1);
  if (key.code == Code::character) {
    // Must come before the switch, where a plain c toggles the camera.
    if (key.ctrl && key.character == 'c') return quit;
    switch (key.character) {
      case 'q':
        return quit;
      case 'k':
        state.scroll = state.scroll == 0 ? 0 : state.scroll - 1;
        return effect;
      case 'j':
        // Does not know the number of rows; draw clamps the value on the next frame. The check
        // against kMax only prevents a wrap to 0.
        state.scroll = state.scroll == kMax ? kMax : state.scroll + 1;
        return effect;
      case '[':
        turn(-1);
        return effect;
      case ']':
        turn(1);
        return effect;
      case 'u':
        state.show_radians = !state.show_radians;
        return effect;
      case 'p':
        state.show_pad = !state.show_pad;
        return effect;
      case 'd':
        state.show_robot = !state.show_robot;
        return effect;
      case 't':
        state.show_tof = !state.show_tof;
        return effect;
      case 'c':
        state.show_camera = !state.show_camera;
        // Switching off forgets the picture, so switching on again does not show an old one.
        if (!state.show_camera) clear_camera(state);
        effect.camera_shown = state.show_camera;
        return effect;
      default:
        return {};
    }
  }
  switch (key.code) {
    case Code::escape:
      return quit;
    case Code::up:
      state.scroll = state.scroll == 0 ? 0 : state.scroll - 1;
      return effect;
    case Code::down:
      state.scroll = state.scroll == kMax ? kMax : state.scroll + 1;
      return effect;
    case Code::page_up:
      state.scroll = state.scroll > page ? state.scroll - page : 0;
      return effect;
    case Code::page_down:
      // Compares with kMax - page because scroll + page could wrap before it is tested.
      state.scroll = state.scroll > kMax - page ? kMax : state.scroll + page;
      return effect;
    case Code::home:
      state.scroll = 0;
      return effect;
    case Code::left:
      turn(-1);
      return effect;
    case Code::right:
      turn(1);
      return effect;
    default:
      return {};
  }
}

}  // namespace gaitctl::monitor
