#pragma once
// The policy section of the parameter file: which models fill the seven policy
// slots, the servo gain and its ratios, and the one-shot skill table. Values are
// kept exactly as written; what an unset value or the text none finally means
// is decided when the section is resolved against the installed policy set.
//
// Resolution is pure but for reading the installed set's manifest, afresh on
// every call, so a newly installed set takes effect at the next resolution.
// It never fails: a missing or broken manifest means the built-in skills and
// the mode's tuning. Model files are not looked at; loading them tells.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gaitd_params/manifest.hpp"
#include "gaitd_params/mode.hpp"
#include "gaitd_params/slot_id.hpp"

namespace gaitd_params {

// The `params` table of a skill: overrides while that skill runs.
struct SkillOverrides {
  std::optional<double> action_scale{};
  std::optional<double> gain_ratio{};

  bool operator==(const SkillOverrides&) const = default;
};

// One [[policy.skill]] table. `name` and `duration` are required.
struct SkillDef {
  std::string name{};
  std::optional<std::filesystem::path> path{};
  double duration = 0.0;  // seconds
  // Twists x, y, yaw fed to the policy while running and while unwinding.
  std::array<double, 3> command{0.0, 0.0, 0.0};
  std::array<double, 3> unwind{0.0, 0.0, 0.0};
  double unwind_s = 0.0;
  bool chain = false;
  SkillOverrides params{};

  // Unset: the skill's name with ".onnx" in the installed set; "none": no
  // model; anything else as written.
  std::optional<std::filesystem::path> model_path() const;

  bool operator==(const SkillDef&) const = default;
};

struct ResolvedPolicyParams;

struct PolicyParams {
  bool custom_only = false;
  bool enabled = true;
  Mode mode = Mode::walk;
  // The seven slots, in slot order. Unset and "none" are different values.
  std::optional<std::filesystem::path> walk{};
  std::optional<std::filesystem::path> stand{};
  std::optional<std::filesystem::path> sitstand{};
  std::optional<std::filesystem::path> ground_pick{};
  std::optional<std::filesystem::path> kick_left{};
  std::optional<std::filesystem::path> kick_right{};
  std::optional<std::filesystem::path> roulade{};
  double standing_gain_ratio = 0.8;
  std::uint16_t gain = 200;
  std::optional<double> action_scale{};
  double standing_action_scale = 1.0;
  std::optional<double> head_lowpass{};
  std::optional<double> legs_lowpass{};
  std::optional<double> ground_pick_period{};  // seconds
  std::optional<double> ground_pick_action_scale{};
  double ground_pick_gain_ratio = 1.0;
  // File order is kept: it is the priority order.
  std::vector<SkillDef> skill{};
  bool voltage_adapt = true;
  double nominal_voltage = 7.4;  // volts

  // Against the installed set's manifest.
  ResolvedPolicyParams resolve() const;
  ResolvedPolicyParams resolve_with_manifest(const std::optional<SetManifest>& manifest) const;
  // The skill list alone, in priority order: the set's skills (else the
  // built-in ones), merged with the skill table, then the slot keys.
  std::vector<SkillDef> resolve_skills() const;
  std::vector<SkillDef> skills_with_manifest(const std::optional<SetManifest>& manifest) const;

  // Replaces the slot's key; no path unsets it.
  void set_slot(SlotId slot, std::optional<std::filesystem::path> path);

  bool operator==(const PolicyParams&) const = default;
};

// The policy section made complete: every slot a model or off, the skill
// list merged, every tuning value decided. Owns all its parts.
struct ResolvedPolicyParams {
  bool enabled = true;
  Mode mode = Mode::walk;
  std::filesystem::path walk{};  // never empty
  std::optional<std::filesystem::path> stand{};
  std::optional<std::filesystem::path> sitstand{};
  std::optional<std::filesystem::path> ground_pick{};
  std::optional<std::filesystem::path> kick_left{};
  std::optional<std::filesystem::path> kick_right{};
  std::optional<std::filesystem::path> roulade{};
  std::vector<SkillDef> skills{};  // priority order
  double action_scale = 0.9;
  double standing_action_scale = 1.0;
  double standing_gain_ratio = 0.8;
  std::uint16_t gain = 200;
  // Empty switches that low-pass filter off.
  std::optional<double> head_lowpass{};
  std::optional<double> legs_lowpass{};
  double ground_pick_period = 4.0;  // seconds
  double ground_pick_action_scale = 1.0;
  double ground_pick_end_phase = 0.7;
  double ground_pick_gain_ratio = 1.0;
  double posture_unwind_s = 1.0;
  double posture_ramp_s = 2.0;
  bool voltage_adapt = true;
  double nominal_voltage = 7.4;  // volts

  // Borrowed from the record; null for an empty slot, never for walk.
  const std::filesystem::path* slot_path(SlotId slot) const;

  bool operator==(const ResolvedPolicyParams&) const = default;
};

}  // namespace gaitd_params
