#pragma once
// How the loop is scaling and filtering the policy's actions and why it will
// or will not start moving: the records a tick's control status carries to
// the raw telemetry and the bus status. Their wire forms are telemetry's.
//
// Plain values; any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gaitd/seam/hold_readiness.hpp"

namespace gaitd::telemetry {

// Degrees for angles, plain factors for scales.

struct TargetFilters {
  double head_lowpass = 0.0;
  double legs_lowpass = 0.0;
};

// The action scale of each model.
struct ModelActionScales {
  double walk = 0.0;
  double stand = 0.0;
  double stand_test = 0.0;
  double sitstand = 0.0;
  double ground_pick = 0.0;
  double roulade = 0.0;
};

// Whether the loop will start from Home, and why.
struct HomeStartGuard {
  bool ready = false;
  std::string reason;
  std::uint32_t stable_samples = 0;  // consecutive samples within both tolerances
  std::optional<double> max_joint_error_deg;
  std::optional<double> tilt_deg;
  double joint_tolerance_deg = 0.0;
  double tilt_tolerance_deg = 0.0;
};

// The loop's published hold check as the guard telemetry reports.
HomeStartGuard home_start_guard(const control::HoldReadiness& check);
// The same into `out`, keeping the capacity of its reason text.
void fill_home_start_guard(HomeStartGuard& out, const control::HoldReadiness& check);

// Which action scale the loop applies.
enum class ScaleUse : std::uint8_t { joint_uniform, walking, hold };
std::string_view name(ScaleUse use);

}  // namespace gaitd::telemetry
