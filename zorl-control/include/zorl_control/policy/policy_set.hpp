#pragma once
// The models of one slot configuration, loaded together: walk, optionally
// stand, sitstand and ground_pick, and the skill models. The set refuses a
// combination that cannot run on one robot (a model in the wrong slot, servo
// gains that differ between contracts), picks the model each step runs and
// keeps recurrent state coherent when the driving model changes or a new set
// replaces this one.
//
// Loaded on the policy-load or control thread, then used only by the control
// thread. A failed step leaves the set usable: the failing model starts again
// from zero state.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

#include "zorl_control/deployment/deployment_contract.hpp"
#include "zorl_control/deployment/deployment_identity.hpp"
#include "zorl_control/policy/policy_model.hpp"

namespace zorl_control::policy {

enum class ModelKind { walk = 0, stand = 1, sitstand = 2, ground_pick = 3, skill = 4 };

struct PolicySetPaths {
  std::filesystem::path walk;
  // One entry per configured skill, in skill-list order, so a skill's model
  // sits at the skill's own index; none for a skill without a model.
  std::vector<std::optional<std::filesystem::path>> skills{};
  std::optional<std::filesystem::path> stand{};
  std::optional<std::filesystem::path> sitstand{};
  std::optional<std::filesystem::path> ground_pick{};
};

class PolicySet {
 public:
  // Every model opened and probed, each with zero state and none active.
  // Runtime check first; the rest runs guarded.
  static PolicyResult<PolicySet> load(const PolicySetPaths& paths, double stand_threshold);

  // One step of the model for (`kind`, `skill`); a slot without a model, or a
  // skill without one (beyond the list included), runs walk.
  PolicyResult<Actions> run(ModelKind kind, std::size_t skill, const Observation& observation);
  // No active model, and every recurrent state zero.
  void reset_states();
  // Right after `next` replaced `previous`: the model that was active carries
  // its state over when `next` holds the same file content in the same place.
  static void carry_state_from(PolicySet& next, const PolicySet& previous);

  // The contract of that exact model; none when it is not loaded or has none.
  const deployment::DeploymentContract* model(ModelKind kind, std::size_t skill) const;
  // The identity of that exact model; none when it is not loaded.
  const deployment::DeploymentIdentity* identity(ModelKind kind, std::size_t skill) const;

  bool has_stand() const { return stand_.has_value(); }
  // Configured skills, with a model or not.
  std::size_t skill_count() const { return skills_.size(); }
  bool has_skill_model(std::size_t skill) const {
    return skill < skills_.size() && skills_[skill].has_value();
  }
  std::optional<ModelKind> active_kind() const { return active_kind_; }
  std::size_t active_skill() const { return active_skill_; }
  double stand_threshold() const { return stand_threshold_; }
  bool walk_only() const { return walk_only_; }
  // Set by the controller's builder when stand must never take over by speed.
  void set_walk_only(bool walk_only) { walk_only_ = walk_only; }

  // The exact model; none when it is not loaded.
  const LoadedModel* find(ModelKind kind, std::size_t skill) const;

 private:
  explicit PolicySet(LoadedModel walk) : walk_(std::move(walk)) {}
  LoadedModel* find(ModelKind kind, std::size_t skill);

  LoadedModel walk_;
  std::optional<LoadedModel> stand_;
  std::optional<LoadedModel> sitstand_;
  std::optional<LoadedModel> ground_pick_;
  std::optional<ModelKind> active_kind_;
  std::size_t active_skill_ = 0;
  std::vector<std::optional<LoadedModel>> skills_;
  double stand_threshold_ = 0.0;
  bool walk_only_ = false;
};

}  // namespace zorl_control::policy
