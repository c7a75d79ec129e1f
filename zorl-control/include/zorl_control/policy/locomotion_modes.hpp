#pragma once
// Walk and roller locomotion. In roller mode a fixed set of roller policies
// takes over the walk and ground-pick slots; its two variants differ only in
// the ground-pick model (crouch or spin). Switching a running daemon between
// the modes is all or nothing: either the new controller, parameters,
// resolution and published cells are all installed, or none is.
//
// `apply_slots` and `models_installed` are pure but for looking at files; any
// thread. `switch_walk_roller` belongs to the control thread and blocks it
// while the models load; it logs under "gaitd".
#include <cstdint>
#include <filesystem>
#include <optional>

#include "gaitd_params/policy.hpp"
#include "zorl_control/policy/policy_controller.hpp"
#include "zorl_control/policy/policy_slots.hpp"
#include "zorl_control/policy/policy_slots_cells.hpp"

namespace zorl_control::roller {

inline constexpr const char* ROLLER_MODEL_DIR = "/opt/robot/vozuzoz-or5-i5/roller";

// `resolved` as it is unless it is in roller mode; then with the roller slots:
// swizzle walks, no stand, and the crouch ground pick (spin for mode 2).
gaitd_params::ResolvedPolicyParams apply_slots(
    gaitd_params::ResolvedPolicyParams resolved, std::uint8_t mode,
    const std::filesystem::path& roller_dir = ROLLER_MODEL_DIR);

// Whether "swizzle", "crouch" and "spin" each hold "policy.onnx",
// "manifest.json" and "deployment-contract.json".
bool models_installed(const std::filesystem::path& roller_dir = ROLLER_MODEL_DIR);

}  // namespace zorl_control::roller

namespace zorl_control::mode {

// Modes 1 and 2 are the roller's.
bool is_roller(std::uint8_t mode);
// "roller" for a roller mode, else "walk".
const char* name(std::uint8_t mode);

// The loop's policy state that a switch replaces whole.
struct LoopPolicy {
  std::optional<policy::PolicyController> controller;
  gaitd_params::PolicyParams params;
  gaitd_params::ResolvedPolicyParams resolved;
};

// Switches to mode `mode` (0 walk, 1 roller crouch, 2 roller spin), loading
// the models on this thread. On success `loop` and `cells` hold the new state
// and true is returned; a refusal or failure logs, changes nothing but the
// change-error cell, and returns false.
bool switch_walk_roller(
    std::uint8_t mode, bool limp_fall, LoopPolicy& loop, const policy::SlotProblems& problems,
    policy::PolicyCells& cells, const std::filesystem::path& roller_dir = roller::ROLLER_MODEL_DIR,
    const policy::InstalledSetReader& read_installed_set = policy::READ_INSTALLED_SET);

}  // namespace zorl_control::mode
