/*
 * Lists, adds, changes and removes skill entries in the parameter file. The file's entries are
 * combined with the installed set, so a listed skill need not be in the file itself. An edit is
 * written first and a policy reload is requested after it, since a reload asked for earlier could
 * miss the change. A yes to an edit therefore means that it was saved and a reload requested, not
 * that the models have loaded.
 */
#include "gaitd/api/handlers/server_skills.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <variant>

#include "gaitd/seam/intents.hpp"
#include "gaitd/seam/shared_state.hpp"
#include "gaitd_params/none_value.hpp"
#include "gaitd_params/params.hpp"
#include "gaitd_params/skill_edit.hpp"
#include "zorl_control/policy/policy_model.hpp"

namespace gaitd::skills {

namespace {

using gaitd_params::SkillDef;
using zorl_control::policy::PolicyLoadError;
using zorl_control::policy::SlotChange;

// The file's [policy] section; the default one when the file does not load.
gaitd_params::PolicyParams file_policy(const SharedState& shared) {
  auto params = gaitd_params::load(shared.params_path, false);
  return params ? std::move(params->policy) : gaitd_params::PolicyParams{};
}

std::vector<SkillDef> resolved_skills(const SharedState& shared,
                                      const gaitd_params::PolicyParams& policy) {
  return policy.skills_with_manifest(shared.read_installed_set());
}

rpc::SkillParams skill_params(const SkillDef& skill, bool overridden) {
  rpc::SkillParams out;
  out.name = skill.name;
  // A skill without a model path leaves the field unset in the reply.
  if (const auto model = skill.model_path()) out.path = model->string();
  out.duration = skill.duration;
  out.command = skill.command;
  out.unwind = skill.unwind;
  out.unwind_s = skill.unwind_s;
  out.chain = skill.chain;
  out.action_scale = skill.params.action_scale;
  out.gain_ratio = skill.params.gain_ratio;
  out.overridden = overridden;
  return out;
}

// A model that cannot be read or does not fit the policy interface stops the
// entry; a runtime that is missing or fails here is the loader's problem later.
bool stops_entry(const PolicyLoadError& error) {
  return std::holds_alternative<PolicyLoadError::Read>(error.kind()) ||
         std::holds_alternative<PolicyLoadError::Load>(error.kind()) ||
         std::holds_alternative<PolicyLoadError::Mismatch>(error.kind());
}

// Returns the text of the refusal, or nullopt when the entry may go ahead.
std::optional<std::string> model_refusal(const std::filesystem::path& path) {
  std::error_code error;
  // With the error_code form a failed lookup does not throw; it gives false and is reported as a
  // missing file.
  if (!std::filesystem::exists(path, error)) return "no such file: " + path.string();
  if (auto loads = zorl_control::policy::check_model_loads(path);
      !loads && stops_entry(loads.error())) {
    return loads.error().text();
  }
  return std::nullopt;
}

// An empty name counts as blank too, since all_of is true on an empty range. The unsigned char
// matters because isspace is undefined for negative values.
bool trimmed_empty(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
}

// The request wins, then the existing entry, then the fallback. If a skill has chain set to true
// and the request leaves it out, it stays true; on a new skill it becomes false.
template <class T>
T given_or(const std::optional<T>& given, const SkillDef* existing, T SkillDef::*member,
           T fallback) {
  if (given) return *given;
  return existing ? existing->*member : fallback;
}

}  // namespace

// Names the skills that come with a loaded model instead of a table entry. One that is also
// configured is left out, so that it is not offered twice.
std::vector<std::string> built_in_skills(const zorl_control::policy::ConfiguredModels& models) {
  std::vector<std::string> names;
  const auto configured = [&](std::string_view name) {
    return std::find(models.skills.begin(), models.skills.end(), name) != models.skills.end();
  };
  if (models.ground_pick && !configured("ground_pick")) names.emplace_back("ground_pick");
  if (models.sitstand && !configured("sit_toggle")) names.emplace_back("sit_toggle");
  return names;
}

json::Value list(const SharedState& shared) {
  const gaitd_params::PolicyParams policy = file_policy(shared);
  // Taken from the file's own entries before the installed set is added, so "overridden" marks
  // just the skills the file defines itself.
  std::set<std::string, std::less<>> own;
  for (const SkillDef& entry : policy.skill) own.insert(entry.name);

  json::Array skills;
  for (const SkillDef& skill : resolved_skills(shared, policy)) {
    skills.push_back(rpc::to_value(skill_params(skill, own.contains(skill.name))));
  }
  json::Object result{{"skills", std::move(skills)}};
  if (const auto models = shared.models.load()) {
    const auto built_in = built_in_skills(*models);
    // The key is left out when there is nothing to name, so a client has to cope without it.
    if (!built_in.empty()) {
      result.insert_or_assign("built_in", json::Array(built_in.begin(), built_in.end()));
    }
  }
  return result;
}

IntentResult set_skill(const SharedState& shared, Intents& intents,
                       const rpc::SkillParams& params) {
  const std::string& name = params.name;
  if (trimmed_empty(name)) {
    return IntentResult::no("a skill needs a name; it is what `robot.do` asks for");
  }
  // These two names are kept for the built-in skills, which built_in_skills reports.
  if (name == "sit_toggle" || name == "ground_pick") {
    return IntentResult::no(name + " is driven by the robot itself and cannot be a table entry");
  }

  // A file that does not load has no skill of this name.
  std::vector<SkillDef> known;
  if (auto params = gaitd_params::load(shared.params_path, false)) {
    known = resolved_skills(shared, params->policy);
  }
  const auto found = std::find_if(known.begin(), known.end(),
                                  [&](const SkillDef& skill) { return skill.name == name; });
  // Points into `known`, which must not be changed while `existing` is in use.
  const SkillDef* existing = found == known.end() ? nullptr : &*found;

  // The next step reads the duration from `existing` when the request has none, so a new skill
  // without one has to be turned away here.
  if (!existing && !params.duration) {
    return IntentResult::no(name +
                            " is new here, so it needs a duration — how long it runs, in seconds");
  }
  const double duration = params.duration ? *params.duration : existing->duration;
  // Written so that NaN is refused too.
  if (!(duration > 0.0)) return IntentResult::no("a skill's duration must be more than zero");

  // The path stays unset when neither the request nor an existing entry gives one.
  std::optional<std::filesystem::path> path;
  if (params.path) {
    path = *params.path;
  } else if (existing) {
    path = existing->path;
  }
  // A path that is_none_value accepts is stored without a file check. An inherited path is tested
  // like a new one, so changing only the duration is refused if the model file has gone.
  if (path && !gaitd_params::is_none_value(path->native())) {
    if (auto refusal = model_refusal(*path)) return IntentResult::no(std::move(*refusal));
  }

  const std::array<double, 3> still{0.0, 0.0, 0.0};
  // The entry is built whole, so the first edit of a skill known only from the installed set also
  // carries over the values the request left out.
  SkillDef entry{
      .name = name,
      .path = path,
      .duration = duration,
      .command = given_or(params.command, existing, &SkillDef::command, still),
      .unwind = given_or(params.unwind, existing, &SkillDef::unwind, still),
      .unwind_s = given_or(params.unwind_s, existing, &SkillDef::unwind_s, 0.0),
      .chain = given_or(params.chain, existing, &SkillDef::chain, false),
      .params = existing ? existing->params : gaitd_params::SkillOverrides{},
  };
  // The overrides start as a copy of the existing ones and only the given fields are replaced, so
  // leaving a field out keeps its value and does not clear it.
  if (params.action_scale) entry.params.action_scale = params.action_scale;
  if (params.gain_ratio) entry.params.gain_ratio = params.gain_ratio;

  if (auto written = gaitd_params::edit::upsert_skill_entry(shared.params_path, entry); !written) {
    return IntentResult::no(written.error().text);
  }
  intents.request_policy_change(SlotChange{SlotChange::Reload{}});
  return IntentResult::yes();
}

IntentResult remove_skill(const SharedState& shared, Intents& intents,
                          const rpc::SkillNameParams& params) {
  // The result has two layers: an error means the edit failed, and false means there was no such
  // entry. The second is answered with yes and no reload, so removing a skill twice succeeds both
  // times.
  const auto removed = gaitd_params::edit::remove_skill_entry(shared.params_path, params.name);
  if (!removed) return IntentResult::no(removed.error().text);
  if (!*removed) return IntentResult::yes_because("no configured skill called " + params.name);
  intents.request_policy_change(SlotChange{SlotChange::Reload{}});
  return IntentResult::yes();
}

}  // namespace gaitd::skills
