/*
 * Builds the text of the policy listing from replies already fetched, without talking to a daemon.
 * The listing starts with the mode and any warnings, then a table of slots, then a table of skills
 * if those are known. Both tables measure their widest name first so that the columns line up, and
 * mark overridden rows with a star that a footnote explains.
 */
#include <gaitctl/commands/policy/policy_listing.hpp>
#include <gaitctl/commands/shared/report_text.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace gaitctl::policy {

namespace {

using commands::pad_left;
using commands::pad_right;

// The trailing slashes are needed: the prefix is cut off whole, so without them a shortened path
// would begin with a slash.
constexpr std::array<std::string_view, 2> kPolicyFolders{"/opt/robot/policies/current/",
                                                         "/var/lib/robot/policies/"};

std::string slot_table(const rpc::PoliciesResult& policies) {
  // Starts at the length of the heading "SLOT", so short names never make the column narrower than
  // its title.
  std::size_t width = 4;
  for (const rpc::PolicySlot& slot : policies.slots) width = std::max(width, slot.slot.size());
  std::string out =
      fmt::format("\n   {}  {}  POLICY\n", pad_right("SLOT", width), pad_right("ORIGIN", 9));
  for (const rpc::PolicySlot& slot : policies.slots) {
    std::string origin = "-";
    std::string policy = "(none)";
    // A path wins over the override flag. A slot without a path reads "switched off" if overridden
    // and "(none)" if not.
    if (slot.path) {
      origin = slot.origin.value_or("-");
      policy = short_policy_path(*slot.path);
    } else if (slot.overridden) {
      origin = "off";
      policy = "switched off";
    }
    // The star or blank fills the second of three leading columns, matching the three spaces
    // before the heading.
    out += fmt::format(" {} {}  {}  {}\n", slot.overridden ? "*" : " ", pad_right(slot.slot, width),
                       pad_right(origin, 9), policy);
  }
  const auto overridden =
      std::count_if(policies.slots.begin(), policies.slots.end(),
                    [](const rpc::PolicySlot& slot) { return slot.overridden; });
  if (overridden > 0) {
    out += fmt::format(
        "\n* {} {} set by config rather than this robot's own — `sudo gaitctl policy reset` "
        "returns them all.\n",
        overridden, overridden == 1 ? "slot" : "slots");
  }
  // A first pass decides whether the section exists at all, so the blank line and the closing hint
  // appear once, and only when some slot has an error.
  const bool any_error =
      std::any_of(policies.slots.begin(), policies.slots.end(),
                  [](const rpc::PolicySlot& slot) { return slot.error.has_value(); });
  if (any_error) {
    out += "\n";
    for (const rpc::PolicySlot& slot : policies.slots) {
      if (slot.error) out += fmt::format("{}: running the default — {}\n", slot.slot, *slot.error);
    }
    out += "`gaitctl policy reset <slot>` clears the override that will not load.\n";
  }
  return out;
}

std::string skill_table(const rpc::SkillsResult& skills) {
  if (skills.skills.empty() && skills.built_in.empty())
    return "\nno skills — `gaitctl robot do` has nothing to ask for\n";
  // Five is the length of "SKILL". Both lists are measured because their rows share one table.
  std::size_t width = 5;
  for (const rpc::SkillParams& skill : skills.skills) width = std::max(width, skill.name.size());
  for (const std::string& name : skills.built_in) width = std::max(width, name.size());
  std::string out =
      fmt::format("\n   {}  {}  POLICY\n", pad_right("SKILL", width), pad_left("RUNS FOR", 8));
  for (const rpc::SkillParams& skill : skills.skills) {
    // A skill without a duration shows a dash, and one without a path is shown as its own name
    // plus ".onnx".
    const std::string runs = skill.duration ? fmt::format("{} s", *skill.duration) : "—";
    const std::string policy = skill.path ? short_policy_path(*skill.path)
                                          : fmt::format("{}.onnx (this robot's own)", skill.name);
    out += fmt::format(" {} {}  {}  {}\n", skill.overridden ? "*" : " ",
                       pad_right(skill.name, width), pad_left(runs, 8), policy);
  }
  for (const std::string& name : skills.built_in) {
    out += fmt::format("   {}  {}  driven by the robot itself\n", pad_right(name, width),
                       pad_left("—", 8));
  }
  // Built-in skills carry no override flag here, so only the configured list is counted.
  const auto overridden =
      std::count_if(skills.skills.begin(), skills.skills.end(),
                    [](const rpc::SkillParams& skill) { return skill.overridden; });
  if (overridden > 0) {
    out += fmt::format("\n* {} from config. `gaitctl policy remove <skill>` puts one back.\n",
                       overridden);
  }
  return out;
}

}  // namespace

// Shortens paths in the known policy folders and returns others unchanged:
// "/var/lib/robot/policies/a/walk.onnx" becomes "a/walk.onnx".
std::string short_policy_path(std::string_view path) {
  for (std::string_view folder : kPolicyFolders) {
    if (path.starts_with(folder)) return std::string(path.substr(folder.size()));
  }
  return std::string(path);
}

// Missing `skills` drops the skill table altogether, whereas a present but empty result prints the
// "no skills" line.
std::string render_list(const rpc::PoliciesResult& policies,
                        const std::optional<rpc::SkillsResult>& skills) {
  std::string out = fmt::format("mode: {}\n", policies.mode);
  if (!policies.enabled) {
    out +=
        "policies are OFF ([policy] enabled = false) — the loop runs and holds its pose.\nWhat "
        "follows is what would load.\n";
  }
  if (policies.change_error)
    out += fmt::format("the last policy change did not take: {}\n", *policies.change_error);
  out += slot_table(policies);
  if (skills) out += skill_table(*skills);
  return out;
}

}  // namespace gaitctl::policy
