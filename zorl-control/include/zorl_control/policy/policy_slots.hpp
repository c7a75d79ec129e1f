#pragma once
// The seven policy slots as configured: checking the overrides of the policy
// section before they are used (falling back to a slot's default where an
// override cannot load), what each slot runs and where its model comes from,
// requested slot changes, and the summary of a configuration the API checks
// requests against.
//
// Plain values and pure functions but for `validate_slots`, which opens the
// overridden models on the calling thread (start-up, the control thread, an
// API task) and logs under target "gaitd". Any thread.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "gaitd_params/manifest.hpp"
#include "gaitd_params/policy.hpp"
#include "gaitd_params/slot_id.hpp"
#include "zorl_control/policy/policy_controller.hpp"

namespace zorl_control::policy {

using gaitd_params::SlotId;

// Origins of a model path, by where it lies.
inline constexpr const char* OFFICIAL_POLICY_DIR = "/opt/robot/policies/current";
inline constexpr const char* DOWNLOADED_POLICY_DIR = "/var/lib/robot/policies";
// The folder name under the download folder that holds the publisher's own
// policies.
inline constexpr std::string_view OFFICIAL_PUBLISHER = "vozuzoz-robotic";

// Reads the installed policy set's manifest for a resolution. The daemon
// reads the real one; tests keep /opt out of it.
using InstalledSetReader = std::function<std::optional<gaitd_params::SetManifest>()>;
inline const InstalledSetReader READ_INSTALLED_SET = [] {
  return gaitd_params::SetManifest::read_installed();
};

// At most one problem per slot; the latest set is at the end.
class SlotProblems {
 public:
  struct Entry {
    SlotId slot;
    std::string text;
    bool operator==(const Entry&) const = default;
  };

  // Drops the slot's earlier entry, keeping the others in order, and appends.
  void set(SlotId slot, std::string text);
  // The text of the slot's first entry.
  const std::string* find(SlotId slot) const;
  const std::vector<Entry>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }

  bool operator==(const SlotProblems&) const = default;

 private:
  std::vector<Entry> entries_;
};

// One slot of a status reply.
struct PolicySlot {
  std::string slot;                     // the slot's name
  std::optional<std::string> path{};    // absent when the slot runs no model
  std::optional<std::string> origin{};  // "official", "community" or "local"; with `path`
  bool overridden = false;              // the policy section sets this slot
  std::optional<std::string> error{};   // the slot's recorded problem

  bool operator==(const PolicySlot&) const = default;
};

// What a resolved configuration runs, as published: final path components of
// the four locomotion models and the skill names in priority order. All empty
// while policies are disabled.
struct ConfiguredModels {
  std::optional<std::string> walk{};
  std::optional<std::string> stand{};
  std::optional<std::string> sitstand{};
  std::optional<std::string> ground_pick{};
  std::vector<std::string> skills{};

  bool operator==(const ConfiguredModels&) const = default;
};

// A requested change of the slot configuration.
struct SlotChange {
  struct Set {
    SlotId slot;
    std::filesystem::path path;
    bool operator==(const Set&) const = default;
  };
  struct Reset {
    SlotId slot;
    bool operator==(const Reset&) const = default;
  };
  struct ResetAll {
    bool operator==(const ResetAll&) const = default;
  };
  struct Reload {
    bool operator==(const Reload&) const = default;
  };
  std::variant<Set, Reset, ResetAll, Reload> change;

  // "walk <- /x.onnx", "stand reset", "all slots reset", "reload".
  std::string text() const;

  bool operator==(const SlotChange&) const = default;
};

// Checks the overrides and repairs `params` in place: clears an override that
// will not load (its problem kept in `problems`), or with `custom_only` switches
// off a slot (all policies, for walk) whose model lacks or fails its contract.
// A failure that says nothing about one file (no runtime, a caught crash, an
// inference-level error without custom_only) leaves everything as it is.
// Nothing happens while policies are disabled.
void validate_slots(gaitd_params::PolicyParams& params, SlotProblems& problems,
                    const InstalledSetReader& read_installed_set = READ_INSTALLED_SET);

// Whether the policy section sets the slot (to a path or to "none").
bool slot_overridden(const gaitd_params::PolicyParams& params, SlotId slot);

// "official", "community" or "local" for a model path.
std::string model_origin(const std::filesystem::path& path);

// Seven entries, in slot order.
std::vector<PolicySlot> slot_sources(const gaitd_params::PolicyParams& params,
                                     const gaitd_params::ResolvedPolicyParams& resolved,
                                     const SlotProblems& problems);

// Whether `change` replaces the model driving right now, so the loop goes
// home before the swap instead of swapping in place.
bool change_replaces_driver(const std::optional<ActiveModel>& active, const SlotChange& change,
                            const gaitd_params::ResolvedPolicyParams& old_resolved,
                            const gaitd_params::ResolvedPolicyParams& new_resolved);

ConfiguredModels configured_models(const gaitd_params::ResolvedPolicyParams& resolved);

// Component by component: repeated and trailing separators do not count.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace zorl_control::policy

namespace zorl_control::skills {

// Entry by entry, every field; numbers compare exactly (NaN never equals).
bool lists_equal(const std::vector<gaitd_params::SkillDef>& a,
                 const std::vector<gaitd_params::SkillDef>& b);

}  // namespace zorl_control::skills
