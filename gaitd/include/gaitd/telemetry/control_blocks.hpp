#pragma once
// The small blocks of the raw record's control part that say how the loop is
// scaling and filtering the policy's actions and why it will or will not
// start moving, in their two forms: raw (typed member writers, members in the
// order below) and JSON value (members by name, a float that is not finite
// as null). Both forms come from one member list per block, so they cannot
// drift apart.
//
// The writers only read the values they are given; any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gaitd/seam/hold_readiness.hpp"
#include "gaitd/telemetry/raw_codec.hpp"
#include "json/value.hpp"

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

// Raw members; an absent block is written as null and counted.
void write_active_target_filters(raw_codec::ObjectWriter& control,
                                 const std::optional<TargetFilters>& filters);
void write_model_action_scales(raw_codec::ObjectWriter& control, const ModelActionScales& scales);
void write_home_start_guard(raw_codec::ObjectWriter& control,
                            const std::optional<HomeStartGuard>& guard);
void write_active_action_scale(raw_codec::ObjectWriter& control, std::optional<double> scale);
void write_scale_use(raw_codec::ObjectWriter& control, ScaleUse use);
void write_last_enable_refusal(raw_codec::ObjectWriter& control,
                               std::optional<std::string_view> refusal);
// "fresh", "coasting" or "holding".
void write_read_recovery(raw_codec::ObjectWriter& control, std::string_view recovery);

// JSON members, replacing one of the same key; an absent block is null.
void insert_active_target_filters(json::Object& control,
                                  const std::optional<TargetFilters>& filters);
void insert_model_action_scales(json::Object& control, const ModelActionScales& scales);
void insert_home_start_guard(json::Object& control, const std::optional<HomeStartGuard>& guard);
void insert_last_enable_refusal(json::Object& control, std::optional<std::string_view> refusal);

}  // namespace gaitd::telemetry
