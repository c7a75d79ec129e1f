#pragma once
// What the loop on the native Feetech bus adds to each snapshot beyond the
// robot state: the tick's control status, the loaded models, the model now
// driving, the port and the two skill flags; and the interim bus status of
// start-up, cleared once the bus first delivers a whole fresh sample, so that
// `robot.busStatus` and the raw stream speak from the snapshot.
//
// Control thread only; the loop owns one. The models description and the
// active model's description are shared values handed on by pointer and
// rebuilt only when the controller or its active model changes, so a steady
// tick builds neither. Nothing fails.
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "gaitd/loop/motion/policy_step.hpp"
#include "gaitd/seam/device_communication.hpp"
#include "gaitd/seam/hold_readiness.hpp"
#include "gaitd/seam/shared_state.hpp"
#include "gaitd/seam/snapshot.hpp"
#include "gaitd/seam/control_records.hpp"
#include "json/value.hpp"
#include "zorl_control/body/feetech/feetech_snapshot.hpp"
#include "zorl_control/policy/policy_controller.hpp"

namespace gaitd::control {

// Which action scale applies this tick: "joint_uniform" while the walk model
// drives with a runtime execution profile, "walking" while it drives a
// velocity (some component above 1e-6, no pose intent), "hold" otherwise.
telemetry::ScaleUse scale_use(bool policy_drove, const PolicyController* controller,
                              bool pose_active, const std::array<double, 3>& velocity);

// What one tick knew by step 20.
struct BusStatusTick {
  const zorl_control::feetech::FeetechSnapshot& native;
  const feetech_read_only::DeviceCommunication& device_communication;
  const PolicyDriver& policy;
  const HoldReadiness& readiness;
  std::uint64_t cycle = 0;
  bool fresh_sample = false;
  bool startup_pose_ready = false;
  // This tick's failed read or write; none on a clean tick.
  std::optional<std::string> cycle_error;
  bool policy_enabled = false;
  bool home_recovery = false;
  double battery_factor = 1.0;
  telemetry::ScaleUse scale_use = telemetry::ScaleUse::hold;
};

class BusStatus {
 public:
  explicit BusStatus(std::string port) : port_(std::move(port)) {}

  // Step 20: fills the bus status members of `loop`; the active model's
  // description is rebuilt when it changed.
  void fill(const BusStatusTick& tick, const SharedState& shared, LoopStatus& loop);
  // Once the snapshot is out: the first tick whose fresh sample had a ready
  // IMU and every joint fresh clears the interim bus status, once. After the
  // publication, so that `robot.busStatus` always has something to answer.
  void clear_interim(SharedState& shared);

 private:
  std::string port_;
  zorl_control::policy::ActiveModelCache active_cache_;
  const void* described_ = nullptr;  // the cache's description behind `active_model_`
  std::shared_ptr<const json::Value> active_model_;
  bool whole_sample_seen_ = false;
  bool interim_cleared_ = false;
};

}  // namespace gaitd::control
