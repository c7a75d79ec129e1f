/*
 * Copies a hold readiness check into the telemetry guard record and gives scale uses their text
 * names.
 */
#include "gaitd/seam/control_records.hpp"

#include <array>
#include <cstddef>

namespace gaitd::telemetry {

HomeStartGuard home_start_guard(const control::HoldReadiness& check) {
  HomeStartGuard guard;
  fill_home_start_guard(guard, check);
  return guard;
}

void fill_home_start_guard(HomeStartGuard& out, const control::HoldReadiness& check) {
  out.ready = check.ready;
  out.reason = check.reason;
  out.stable_samples = check.consecutive;
  // An error or tilt without a valid measurement becomes nullopt, not a misleading number.
  out.max_joint_error_deg =
      check.home_error_valid ? std::optional(check.home_error_deg) : std::nullopt;
  out.tilt_deg = check.tilt_valid ? std::optional(check.tilt_deg) : std::nullopt;
  out.joint_tolerance_deg = check.home_tolerance_deg;
  out.tilt_tolerance_deg = check.tilt_limit_deg;
}

std::string_view name(ScaleUse use) {
  // The order must follow the values of ScaleUse; a value past 2 makes at() throw.
  static constexpr std::array<std::string_view, 3> kNames = {"joint_uniform", "walking", "hold"};
  return kNames.at(static_cast<std::size_t>(use));
}

}  // namespace gaitd::telemetry
