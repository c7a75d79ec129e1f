#pragma once
// The deployment contract: what an exported policy was trained with, checked
// against what this robot can run exactly as trained.
//
// `DeploymentContract::parse` runs one pass of checks in a fixed order over
// the contract document and stops at the first refusal with one English text;
// the caller prefixes the document's path. Every member of the document is
// looked up by name and a missing one reads as null.
//
// The record is built once per model load and read-only afterwards; nothing
// here holds state, so any thread may parse.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.hpp"
#include "zorl/error.hpp"
#include "zorl_control/deployment/deployment_execution_profile.hpp"
#include "zorl_control/body/io.hpp"

namespace zorl_control::deployment {

// The one supported ZO1910 BAM servo parameter file, as lowercase hex.
inline constexpr std::string_view SUPPORTED_BAM_PARAMETER_SHA256 =
    "5f0c1b6a2d9e3f47a8b1c6d0e2f4a7b9c3d5e8f1a2b4c6d8e0f1a3b5c7d9e2f4";

struct CommandRange {
  double lo = 0.0;
  double hi = 0.0;
  bool operator==(const CommandRange&) const = default;
};

// Positions in `DeploymentContract::command_ranges`.
inline constexpr std::size_t RANGE_LIN_VEL_X = 0;
inline constexpr std::size_t RANGE_LIN_VEL_Y = 1;
inline constexpr std::size_t RANGE_ANG_VEL_Z = 2;
inline constexpr std::size_t RANGE_HEAD_POSE = 3;  // four head ranges from here
inline constexpr std::size_t RANGE_BODY_POSE = 7;  // six body ranges from here
inline constexpr std::size_t COMMAND_RANGE_COUNT = 13;

// The command of one policy step: head 0..3, twist lin_vel_x, lin_vel_y,
// ang_vel_z, body 0..2.
inline constexpr std::size_t POLICY_COMMAND_SIZE = 10;
using CommandValues = std::array<double, POLICY_COMMAND_SIZE>;

struct RollerExecution {
  double action_scale = 0.0;
  double head_lowpass = 0.0;
  double legs_lowpass = 0.0;
  bool operator==(const RollerExecution&) const = default;
};

struct DeploymentContract {
  std::optional<RollerExecution> roller_execution;
  std::optional<double> twist_period_s;
  std::string task;
  // walk, stand, sitstand, ground_pick, roulade, kick_left, kick_right or roller_stand
  std::string slot;
  // Filled from the model directory's execution profile, never by parse.
  std::optional<RuntimeExecutionProfile> runtime_profile;
  io::Joints home{};  // rad, JOINT_NAMES order; the mouth is always 0
  double applied_action_scale = 1.0;
  double training_action_scale = 1.0;
  double action_ema_old_weight = 0.0;  // weight of the previous action, 0 <= w < 1
  double twist_ramp_s = 2.0;
  std::array<CommandRange, COMMAND_RANGE_COUNT> command_ranges{};
  bool target_filter_disabled = false;
  bool body_padding = false;
  bool head_padding = false;
  std::uint8_t bam_kp_fw = 0;  // servo firmware position gain P, 1..32

  // The contract of `document`, or the text of the first check it fails.
  static zorl::Result<DeploymentContract> parse(const json::Value& document);

  // A [lower, upper] pair: "missing command range" unless an array of exactly
  // two, "missing finite command lower/upper limit", "invalid command range"
  // when lower > upper.
  static zorl::Result<CommandRange> command_range(const json::Value& pair);

  // Replaces the head and body ranges with those of "deployment-runtime.json"
  // after checking the document names this model (`model_sha256`). A failure
  // may leave earlier pairs replaced: discard the contract then.
  zorl::Result<void> apply_runtime_command_ranges(const json::Value& document,
                                                  std::string_view model_sha256);

  // Each value limited to its range (NaN stays NaN). The twist is limited only
  // when `limit_twist` is set; body values 0..2 use body ranges 2..4.
  CommandValues clamp_command(const CommandValues& command, bool limit_twist) const;
};

// Any JSON number with a finite value; anything else (null and missing
// included) is "missing finite <label>".
zorl::Result<double> finite_number(const json::Value& value, std::string_view label);

// The slot a training task drives when the catalogue does not fix it.
zorl::Result<std::string> slot_for_task(std::string_view task);

// An array of exactly three numbers, each 0 in any form (0, 0.0, -0).
bool is_three_zeros(const json::Value& value);

// "commands"."twist"."period" if a number, else "period_s" if a number.
std::optional<double> twist_period(const json::Value& document);

}  // namespace zorl_control::deployment
