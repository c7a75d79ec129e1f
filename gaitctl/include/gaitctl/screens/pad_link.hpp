#pragma once
// What the monitor keeps of the gamepad daemon's raw input tap, report by
// report: the attached pad, why none is shown, each axis's last value and
// the keys held, and how regularly the frames come (the radio link's health
// while driving), with the pad's IMU record beside it.
//
// The monitor's screen state holds one `PadLink`; its apply step hands every
// `pad.report` to `apply` and a pad reader failure to `fail`. The gamepad
// block (pad_block.hpp) draws from it. Screen thread only; nothing fails.
#include <gaitctl/screens/pad_imu.hpp>
#include <rpc/pad_report.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace gaitctl::imu_view {

inline constexpr std::uint64_t kGapThresholdMs = 100;
inline constexpr std::uint64_t kDeadmanMs = 500;
inline constexpr std::uint64_t kQuietSpellMs = 5000;
inline constexpr std::size_t kGapWindow = 600;

struct PadLink {
  using Clock = std::chrono::steady_clock;

  std::optional<rpc::PadInputDevice> device;
  std::optional<std::string> notice;  // the reader's failure or the `detached` text
  std::unordered_map<std::uint16_t, std::int32_t> axis_values;
  std::unordered_set<std::uint16_t> held_keys;
  std::uint64_t frames = 0;  // since the pad attached
  std::optional<Clock::time_point> frame_at;
  std::deque<std::uint64_t> gap_window;  // ms between frames, newest first, at most 600
  std::uint64_t worst_gap_ms = 0;
  std::uint64_t gaps_over_100ms = 0;
  std::uint64_t gaps_over_500ms = 0;
  std::uint64_t gaps_over_5s = 0;  // kept out of the window
  std::uint64_t frames_after_drop = 0;
  std::uint64_t socket_dropped_total = 0;
  std::uint64_t negative_gaps = 0;  // the robot's clock stepped back
  std::optional<PadImuState> imu;

  // One report at `now`: attached (everything starts again), frame,
  // detached (the counters stay), imu_attached (a fresh IMU record), imu
  // (dropped while no IMU record exists), imu_detached.
  void apply(const rpc::PadReport& report, Clock::time_point now);
  void fail(std::string why);

  // The frame accounting of `apply`: events into the axes and keys, the
  // gap since the previous frame into the window and counters.
  void record_frame(const rpc::PadFrame& frame, Clock::time_point now);
};

}  // namespace gaitctl::imu_view
