/*
 * Works out the final policy settings in layers: a key that was set wins, then the installed
 * manifest where it has a say, then the defaults below, some of which depend on the mode.
 * resolve() reads the manifest and hands it to resolve_with_manifest, which does the merging. In
 * the result an empty optional path means the slot has no model, and slot_path shows that as a
 * null pointer.
 */
#include <algorithm>

#include "gaitd_params/none_value.hpp"
#include "gaitd_params/policy.hpp"
#include "policy/installed_set.hpp"
#include "policy/slot_keys.hpp"

namespace gaitd_params {
namespace {

using Path = std::filesystem::path;

struct ModeDefaults {
  const char* walk_file;
  const char* ground_pick_file;
  double action_scale;
  double ground_pick_period;
  double ground_pick_action_scale;
};

// Both tables are static, so the returned reference outlives the call. Any mode other than roller
// gets the walk values.
const ModeDefaults& defaults_for(Mode mode) {
  static constexpr ModeDefaults walk{"velstand.onnx", "alpha_ground_pick.onnx", 0.9, 4.0, 1.0};
  static constexpr ModeDefaults roller{"roller.onnx", "roller_crouch.onnx", 0.8, 3.0, 0.8};
  return mode == Mode::roller ? roller : walk;
}

constexpr const char* SITSTAND_FILE = "alpha_sitstand.onnx";
constexpr double GROUND_PICK_END_PHASE = 0.7;
constexpr double HEAD_LOWPASS = 0.5;
constexpr double LEGS_LOWPASS = 0.7;
constexpr double POSTURE_UNWIND_S = 1.0;
constexpr double POSTURE_RAMP_S = 2.0;

// A key as written, off for the switch-off value, else the default (if any).
std::optional<Path> slot_from_key(const std::optional<Path>& key, const char* default_file) {
  // A path from the key is not joined to the installed set's directory; only the default file is.
  // Switched off and no default both end as nullopt, so callers cannot tell them apart.
  if (key) {
    if (is_none_value(key->native())) return std::nullopt;
    return *key;
  }
  if (default_file == nullptr) return std::nullopt;
  return in_installed_set(default_file);
}

std::optional<Path> slot_from_skills(const std::vector<SkillDef>& skills, SlotId slot) {
  // The first entry with the slot's name wins if the list holds several.
  auto it = std::find_if(skills.begin(), skills.end(),
                         [&](const SkillDef& skill) { return skill.name == slot.name(); });
  if (it == skills.end()) return std::nullopt;
  return it->model_path();
}

// Kept only strictly below 1.0: 1.0 and above, and NaN, switch the filter off.
std::optional<double> lowpass(std::optional<double> key, double fallback) {
  // Only the upper bound is tested: zero and negative values pass through unchanged.
  const double value = key.value_or(fallback);
  if (value < 1.0) return value;
  return std::nullopt;
}

// The result points into `manifest` and is valid only while that object lives unchanged. A match
// must have a command with period_s, so the caller may dereference `command` once the pointer is
// not null. A policy that names no mode counts as walk.
const SetPolicy* ground_pick_source(const std::optional<SetManifest>& manifest, Mode mode) {
  if (!manifest) return nullptr;
  auto it =
      std::find_if(manifest->policies.begin(), manifest->policies.end(), [&](const SetPolicy& p) {
        return p.kind == "episodic" && p.mode.value_or(Mode::walk) == mode && p.command &&
               p.command->period_s;
      });
  return it == manifest->policies.end() ? nullptr : &*it;
}

// Unlike the ground-pick search this ignores the mode: the first scripted policy with the
// posture_flag encoding serves them all.
const SetPolicy* posture_source(const std::optional<SetManifest>& manifest) {
  if (!manifest) return nullptr;
  auto it =
      std::find_if(manifest->policies.begin(), manifest->policies.end(), [](const SetPolicy& p) {
        return p.kind == "scripted" && p.command && p.command->encoding == "posture_flag";
      });
  return it == manifest->policies.end() ? nullptr : &*it;
}

}  // namespace

ResolvedPolicyParams PolicyParams::resolve() const {
  return resolve_with_manifest(SetManifest::read_installed());
}

ResolvedPolicyParams PolicyParams::resolve_with_manifest(
    const std::optional<SetManifest>& manifest) const {
  const ModeDefaults& fallback = defaults_for(mode);
  ResolvedPolicyParams out;
  out.enabled = enabled;
  out.mode = mode;

  // The walk slot is never off: switching it off means the mode's own model.
  out.walk = slot_from_key(walk, fallback.walk_file).value_or(in_installed_set(fallback.walk_file));
  // No default file here: without a key the slot stays empty.
  out.stand = slot_from_key(stand, nullptr);
  out.sitstand = slot_from_key(sitstand, SITSTAND_FILE);
  out.ground_pick = slot_from_key(ground_pick, fallback.ground_pick_file);

  out.skills = skills_with_manifest(manifest);
  // The three lookups search out.skills, so they must come after it is filled; earlier they would
  // find nothing.
  out.kick_left = slot_from_skills(out.skills, SlotId::kick_left);
  out.kick_right = slot_from_skills(out.skills, SlotId::kick_right);
  out.roulade = slot_from_skills(out.skills, SlotId::roulade);

  out.action_scale = action_scale.value_or(fallback.action_scale);
  out.standing_action_scale = standing_action_scale;
  out.standing_gain_ratio = standing_gain_ratio;
  out.gain = gain;
  out.head_lowpass = lowpass(head_lowpass, HEAD_LOWPASS);
  out.legs_lowpass = lowpass(legs_lowpass, LEGS_LOWPASS);

  const SetPolicy* pick = ground_pick_source(manifest, mode);
  const std::optional<double> pick_period = pick ? pick->command->period_s : std::nullopt;
  const std::optional<double> pick_scale = pick ? pick->action_scale : std::nullopt;
  const std::optional<double> pick_end = pick ? pick->command->end_phase : std::nullopt;
  // In roller mode with no key, a manifest period of 3.5 gives 3.5, and no matching policy gives
  // 3.0. A key of 5.0 beats both.
  out.ground_pick_period =
      ground_pick_period.value_or(pick_period.value_or(fallback.ground_pick_period));
  out.ground_pick_action_scale =
      ground_pick_action_scale.value_or(pick_scale.value_or(fallback.ground_pick_action_scale));
  out.ground_pick_end_phase = pick_end.value_or(GROUND_PICK_END_PHASE);
  out.ground_pick_gain_ratio = ground_pick_gain_ratio;

  const SetPolicy* posture = posture_source(manifest);
  // The constant covers two cases: no posture policy at all, and one that leaves the value out.
  out.posture_unwind_s = posture ? posture->unwind_s.value_or(POSTURE_UNWIND_S) : POSTURE_UNWIND_S;
  out.posture_ramp_s = posture ? posture->ramp_s.value_or(POSTURE_RAMP_S) : POSTURE_RAMP_S;

  out.voltage_adapt = voltage_adapt;
  out.nominal_voltage = nominal_voltage;
  return out;
}

void PolicyParams::set_slot(SlotId slot, std::optional<std::filesystem::path> path) {
  // SLOT_KEYS is indexed by slot number and must keep SlotId's order. Passing nullopt clears the
  // key, so a slot with a default file gets that file back at the next resolve; turning it off
  // takes the switch-off value instead.
  this->*SLOT_KEYS[slot.index()] = std::move(path);
}

// The pointer aims into this object, so it must not outlive it or a reassignment of the slot. Walk
// is never null, as it holds a plain path.
const std::filesystem::path* ResolvedPolicyParams::slot_path(SlotId slot) const {
  switch (slot.value()) {
    case SlotId::walk:
      return &walk;
    case SlotId::stand:
      return stand ? &*stand : nullptr;
    case SlotId::sitstand:
      return sitstand ? &*sitstand : nullptr;
    case SlotId::ground_pick:
      return ground_pick ? &*ground_pick : nullptr;
    case SlotId::kick_left:
      return kick_left ? &*kick_left : nullptr;
    case SlotId::kick_right:
      return kick_right ? &*kick_right : nullptr;
    case SlotId::roulade:
      return roulade ? &*roulade : nullptr;
  }
  return nullptr;
}

}  // namespace gaitd_params
