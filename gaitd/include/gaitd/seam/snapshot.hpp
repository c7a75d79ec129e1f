#pragma once
// What the control loop publishes once per tick: one immutable snapshot that
// every reader of robot state (state replies, the raw telemetry task, bus
// status) takes without ever making the loop wait.
//
// Built and published by the control thread only (SharedState::
// publish_snapshot); never changed after publication. Readers keep their own
// reference as long as they like.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "gaitd/seam/device_communication.hpp"
#include "gaitd/seam/control_records.hpp"
#include "json/value.hpp"
#include "rpc/robot_state.hpp"
#include "zorl_control/body/feetech/feetech_snapshot.hpp"
#include "zorl_control/body/io.hpp"

namespace gaitd {

// The loop's control flags and scales of one tick, in the order the raw
// telemetry record names them; the read recovery is `LoopStatus::sample_word`.
struct ControlStatus {
  feetech_read_only::DeviceCommunication device_communication;
  bool startup_pose_ready = false;
  std::optional<std::string> last_cycle_error;
  std::uint64_t cycle = 0;  // the loop's own cycle number
  bool fresh_sample = false;
  bool all_joints_fresh = false;
  bool partial_sample = false;
  bool homed = false;
  std::optional<telemetry::HomeStartGuard> home_start_guard;
  std::optional<std::string> last_enable_refusal;
  bool policy_enabled = false;
  bool home_recovery = false;
  double walk_action_scale = 0.0;
  double walking_action_scale = 0.0;
  double hold_action_scale = 0.0;
  double head_lowpass = 0.0;
  double legs_lowpass = 0.0;
  double action_scale = 0.0;
  double voltage_scale_mult = 1.0;
  bool voltage_adapt = false;
  double nominal_voltage = 0.0;
  std::optional<double> active_action_scale;
  std::optional<telemetry::TargetFilters> active_target_filters;
  telemetry::ScaleUse scale_use = telemetry::ScaleUse::joint_uniform;
  telemetry::ModelActionScales model_action_scales;
};

// Everything the loop reports about a tick beyond the RobotState.
struct LoopStatus {
  // The sample the tick worked with: fresh, or the last good one carried over.
  std::optional<zorl_control::io::SensorFrame> sample;
  // "fresh", "coasting" or "holding"; only on a body with a native bus.
  std::optional<std::string> sample_word;
  // Only on the native bus; fake and simulated bodies have none.
  std::optional<ControlStatus> control;
  std::optional<zorl_control::feetech::FeetechSnapshot> native_bus;
  // Shared with consecutive snapshots until it changes.
  std::shared_ptr<const json::Value> loaded_models;
  // The deployment identity of the model driving the robot as a JSON value,
  // shared until it changes; none while no model drives.
  std::shared_ptr<const json::Value> active_model;
  // The native bus's serial port, and whether the get-up and pick skills are
  // available.
  std::string port;
  bool skill_getup = false;
  bool skill_pick = false;
};

struct RobotSnapshot {
  LoopStatus loop;
  // `cycles` of the shared state plus one; a reader that saw a smaller number
  // knows this snapshot is new.
  std::uint64_t published_cycle = 0;
  // The same record goes out on the robot-state channel.
  std::shared_ptr<const rpc::RobotState> state;
};

}  // namespace gaitd
