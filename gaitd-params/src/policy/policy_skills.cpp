/*
 * Builds the list of one-shot skills by laying three sources over each other: a base list, the
 * configured skill entries and the per-slot path keys. The base comes from the installed set's
 * manifest, or from the built-in list when there is no manifest or it offers no skill. Later
 * layers win by name. Skills without a model are dropped only after the last layer.
 */
#include <algorithm>
#include <string>

#include "gaitd_params/none_value.hpp"
#include "gaitd_params/policy.hpp"
#include "policy/installed_set.hpp"
#include "policy/slot_keys.hpp"

namespace gaitd_params {
namespace {

// The base of the skill list when the installed set offers none.
const std::vector<SkillDef>& built_in_skills() {
  static const std::vector<SkillDef> skills{
      {.name = "roulade", .duration = 1.0, .chain = true},
      {.name = "kick_left", .path = in_installed_set("ball_kick_left.onnx"), .duration = 0.5},
      {.name = "kick_right", .path = in_installed_set("ball_kick_right.onnx"), .duration = 0.5},
  };
  return skills;
}

// The slot's name must be in the built-in list, because the search result is dereferenced
// unchecked; the one caller passes only the two kicks and roulade.
const SkillDef& built_in_skill(SlotId slot) {
  const auto& skills = built_in_skills();
  return *std::find_if(skills.begin(), skills.end(),
                       [&](const SkillDef& skill) { return skill.name == slot.name(); });
}

// The pointer refers into the vector, so use it before the next push_back, which may move the
// elements.
SkillDef* find_skill(std::vector<SkillDef>& skills, std::string_view name) {
  auto it = std::find_if(skills.begin(), skills.end(),
                         [&](const SkillDef& skill) { return skill.name == name; });
  return it == skills.end() ? nullptr : &*it;
}

// `name`, else the file's last component without its last extension, else the
// file as written.
std::string skill_name(const SetPolicy& policy) {
  if (policy.name) return *policy.name;
  std::string stem = std::filesystem::path(policy.file).stem().string();
  return stem.empty() ? policy.file : stem;
}

// Phase- and posture-driven policies, and the two the daemon drives itself,
// are not one-shot skills.
bool offers_skill(const SetPolicy& policy, std::string_view name) {
  // Testing duration_s here is what lets manifest_skills dereference it without a check.
  if (policy.kind != "episodic" || !policy.duration_s) return false;
  if (policy.command) {
    const SetCommand& command = *policy.command;
    if (command.period_s || command.encoding == "phase" || command.encoding == "posture_flag")
      return false;
  }
  return name != "sit_toggle" && name != "ground_pick";
}

std::vector<SkillDef> manifest_skills(const SetManifest& manifest) {
  std::vector<SkillDef> skills;
  for (const SetPolicy& policy : manifest.policies) {
    std::string name = skill_name(policy);
    if (!offers_skill(policy, name)) continue;
    SkillDef skill{.name = std::move(name),
                   .path = in_installed_set(policy.file),
                   .duration = *policy.duration_s,
                   .unwind_s = policy.unwind_s.value_or(0.0),
                   .chain = policy.chain,
                   .params = {.action_scale = policy.action_scale}};
    if (policy.command && policy.command->idle) skill.unwind = *policy.command->idle;
    skills.push_back(std::move(skill));
  }
  return skills;
}

}  // namespace

// Without a path the file is derived from the name, so roulade becomes roulade.onnx in the
// installed set. The none value gives nullopt, which marks the skill for removal.
std::optional<std::filesystem::path> SkillDef::model_path() const {
  if (!path) return in_installed_set(name + ".onnx");
  if (is_none_value(path->native())) return std::nullopt;
  return *path;
}

std::vector<SkillDef> PolicyParams::resolve_skills() const {
  return skills_with_manifest(SetManifest::read_installed());
}

std::vector<SkillDef> PolicyParams::skills_with_manifest(
    const std::optional<SetManifest>& manifest) const {
  std::vector<SkillDef> skills;
  if (manifest) skills = manifest_skills(*manifest);
  if (skills.empty()) skills = built_in_skills();

  for (const SkillDef& entry : skill) {
    // The whole entry is replaced, so fields the config leaves out do not inherit from the
    // manifest. Of two config entries with one name, the later wins.
    if (SkillDef* same = find_skill(skills, entry.name))
      *same = entry;
    else
      skills.push_back(entry);
  }

  for (SlotId slot : {SlotId::kick_left, SlotId::kick_right, SlotId::roulade}) {
    const auto& key = this->*SLOT_KEYS[slot.index()];
    if (!key) continue;
    if (SkillDef* same = find_skill(skills, slot.name())) {
      // Only the path changes here; the duration, chain and other fields of the skill stay.
      same->path = *key;
    } else {
      // A manifest may lack this slot, so the remaining fields come from the built-in skill, such
      // as 0.5 for the duration of kick_left.
      SkillDef added = built_in_skill(slot);
      added.path = *key;
      skills.push_back(std::move(added));
    }
  }

  // This must come last: an entry set to none in the skill list can still get a path from its slot
  // key.
  std::erase_if(skills, [](const SkillDef& s) { return !s.model_path(); });
  return skills;
}

}  // namespace gaitd_params
