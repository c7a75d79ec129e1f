/*
 * Compares, labels and lists the models configured for the policy slots without opening a model
 * file. Paths are split into components first, so a trailing slash makes no difference; the
 * comparison is purely textual and follows no links. The origin labels, the configured names and
 * the decision whether a change replaces the driving model all build on that split. SlotProblems
 * carries the error texts that slot_sources merges into its list.
 */
#include "zorl_control/policy/policy_slots.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "gaitd_params/none_value.hpp"

namespace zorl_control {
namespace {

namespace fs = std::filesystem;
using gaitd_params::SlotId;

// The components that count: empty ones (repeated or trailing separators)
// and inner "." do not.
std::vector<fs::path> components(const fs::path& path) {
  // For example "/a//b/./c/" becomes "/", "a", "b", "c".
  std::vector<fs::path> out;
  for (const fs::path& part : path) {
    if (part.empty()) continue;
    // Only a leading "." survives, so "./a" and "a" count as different. A ".." is kept and not
    // resolved, so "a/../b" does not equal "b".
    if (part == "." && !out.empty()) continue;
    out.push_back(part);
  }
  return out;
}

bool same_optional_path(const std::optional<fs::path>& a, const std::optional<fs::path>& b) {
  // Two unset paths are equal; a set and an unset one are not.
  if (!a || !b) return a.has_value() == b.has_value();
  return components(*a) == components(*b);
}

// `path` lies under `prefix`: the components after it, else none.
std::optional<std::vector<fs::path>> below(const fs::path& path, const fs::path& prefix) {
  std::vector<fs::path> parts = components(path);
  const std::vector<fs::path> head = components(prefix);
  // Whole components are compared, so "/a/bc" does not lie under "/a/b". The size test comes first
  // because std::equal reads as many parts as `head` has.
  if (parts.size() < head.size() || !std::equal(head.begin(), head.end(), parts.begin())) {
    return std::nullopt;
  }
  // When both paths are equal this leaves an empty list, which callers must tell apart from none.
  parts.erase(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(head.size()));
  return parts;
}

bool optional_numbers_equal(const std::optional<double>& a, const std::optional<double>& b) {
  if (!a || !b) return a.has_value() == b.has_value();
  return *a == *b;
}

std::optional<std::string> final_component(const std::optional<fs::path>& path) {
  if (!path) return std::nullopt;
  std::vector<fs::path> parts = components(*path);
  if (parts.empty()) return std::nullopt;
  const fs::path& last = parts.back();
  // These have no name to show: "/m/walk/" gives "walk", while "/" and ".." give none.
  if (last == "." || last == ".." || last.has_root_directory()) return std::nullopt;
  return last.string();
}

}  // namespace

namespace policy {

void SlotProblems::set(SlotId slot, std::string text) {
  // Erasing first keeps at most one entry per slot, so the latest text wins and find() cannot meet
  // an older one.
  std::erase_if(entries_, [&](const Entry& entry) { return entry.slot == slot; });
  entries_.push_back({slot, std::move(text)});
}

const std::string* SlotProblems::find(SlotId slot) const {
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const Entry& entry) { return entry.slot == slot; });
  return it == entries_.end() ? nullptr : &it->text;
}

std::string SlotChange::text() const {
  // std::visit needs a match for each alternative, so a new kind of change without a text here
  // does not compile.
  struct Writer {
    std::string operator()(const Set& set) const {
      return fmt::format("{} <- {}", set.slot, set.path.string());
    }
    std::string operator()(const Reset& reset) const { return fmt::format("{} reset", reset.slot); }
    std::string operator()(const ResetAll&) const { return "all slots reset"; }
    std::string operator()(const Reload&) const { return "reload"; }
  };
  return std::visit(Writer{}, change);
}

bool same_path(const fs::path& a, const fs::path& b) {
  return components(a) == components(b);
}

// Reads the parameters as configured, not as resolved, so a slot running on its default is not
// overridden. Only presence is tested, so the value "none" counts as an override.
bool slot_overridden(const gaitd_params::PolicyParams& params, SlotId slot) {
  switch (slot.value()) {
    case SlotId::walk:
      return params.walk.has_value();
    case SlotId::stand:
      return params.stand.has_value();
    case SlotId::sitstand:
      return params.sitstand.has_value();
    case SlotId::ground_pick:
      return params.ground_pick.has_value();
    case SlotId::kick_left:
      return params.kick_left.has_value();
    case SlotId::kick_right:
      return params.kick_right.has_value();
    case SlotId::roulade:
      return params.roulade.has_value();
  }
  return false;
}

std::string model_origin(const fs::path& path) {
  if (below(path, OFFICIAL_POLICY_DIR)) return "official";
  if (auto rest = below(path, DOWNLOADED_POLICY_DIR)) {
    // The download directory itself names no publisher, so it is labelled like a path outside both
    // directories.
    if (rest->empty()) return "local";
    const fs::path& first = rest->front();
    // Paths are not resolved, so a ".." straight after the download directory lands here and is
    // not taken for a publisher.
    if (first == "." || first == ".." || first.has_root_directory()) return "community";
    return first == OFFICIAL_PUBLISHER ? "official" : "community";
  }
  return "local";
}

std::vector<PolicySlot> slot_sources(const gaitd_params::PolicyParams& params,
                                     const gaitd_params::ResolvedPolicyParams& resolved,
                                     const SlotProblems& problems) {
  std::vector<PolicySlot> out;
  out.reserve(SlotId::count);
  // Each slot gets an entry, even one without a path, so the result follows the order of
  // SlotId::all().
  for (SlotId slot : SlotId::all()) {
    PolicySlot entry{.slot = std::string(slot.name())};
    if (const fs::path* path = resolved.slot_path(slot)) {
      entry.path = path->string();
      entry.origin = model_origin(*path);
    }
    entry.overridden = slot_overridden(params, slot);
    // The error is independent of the path. After validation has withdrawn a bad override, the
    // entry can show the default path, overridden false and the error together.
    if (const std::string* problem = problems.find(slot)) entry.error = *problem;
    out.push_back(std::move(entry));
  }
  return out;
}

bool change_replaces_driver(const std::optional<ActiveModel>& active, const SlotChange& change,
                            const gaitd_params::ResolvedPolicyParams& old_resolved,
                            const gaitd_params::ResolvedPolicyParams& new_resolved) {
  if (!active || active->kind == ActiveModel::Kind::seated) return false;
  // A reload counts even when no path changed, because the file behind the same path may hold
  // other content.
  if (std::holds_alternative<SlotChange::Reload>(change.change)) return true;
  switch (active->kind) {
    case ActiveModel::Kind::walk:
      // Resolved paths are compared, so an override that names the default's own path replaces
      // nothing.
      return !same_path(old_resolved.walk, new_resolved.walk);
    case ActiveModel::Kind::stand:
      return !same_optional_path(old_resolved.stand, new_resolved.stand);
    case ActiveModel::Kind::sitstand:
      return !same_optional_path(old_resolved.sitstand, new_resolved.sitstand);
    case ActiveModel::Kind::ground_pick:
      return !same_optional_path(old_resolved.ground_pick, new_resolved.ground_pick);
    case ActiveModel::Kind::skill:
      // The whole lists are compared, so editing a skill that is not running also counts as
      // replacing the driver.
      return !skills::lists_equal(old_resolved.skills, new_resolved.skills);
    case ActiveModel::Kind::seated:
      break;
  }
  return false;
}

ConfiguredModels configured_models(const gaitd_params::ResolvedPolicyParams& resolved) {
  if (!resolved.enabled) return {};
  ConfiguredModels out{
      .walk = final_component(resolved.walk),
      .stand = final_component(resolved.stand),
      .sitstand = final_component(resolved.sitstand),
      .ground_pick = final_component(resolved.ground_pick),
  };
  // Skills are listed by their configured name, not by file name, and those without a path are
  // included.
  for (const gaitd_params::SkillDef& skill : resolved.skills) out.skills.push_back(skill.name);
  return out;
}

}  // namespace policy

namespace skills {

bool lists_equal(const std::vector<gaitd_params::SkillDef>& a,
                 const std::vector<gaitd_params::SkillDef>& b) {
  if (a.size() != b.size()) return false;
  // Compared position by position, so the same skills in another order are a difference.
  for (std::size_t i = 0; i < a.size(); ++i) {
    const gaitd_params::SkillDef& x = a[i];
    const gaitd_params::SkillDef& y = b[i];
    // A field added to SkillDef has to be compared here too, or change_replaces_driver will not
    // notice a change in it.
    if (x.duration != y.duration || x.unwind_s != y.unwind_s || x.chain != y.chain ||
        x.name != y.name || !same_optional_path(x.path, y.path) || x.command != y.command ||
        x.unwind != y.unwind ||
        !optional_numbers_equal(x.params.action_scale, y.params.action_scale) ||
        !optional_numbers_equal(x.params.gain_ratio, y.params.gain_ratio)) {
      return false;
    }
  }
  return true;
}

}  // namespace skills
}  // namespace zorl_control
