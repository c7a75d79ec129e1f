/*
 * Loads a group of policy models and steps one of them per call. Loading checks the contracts
 * against each other, then opens walk, the optional slots and the skills, and gives up at the
 * first failure. One lookup by kind and skill index feeds the runner and the accessors, but only
 * the runner falls back to walk. The active kind and skill record whose state is current;
 * switching models, failed steps and the carry-over into a new set all depend on that record.
 */
#include "zorl_control/policy/policy_set.hpp"

#include <fmt/format.h>

#include <array>
#include <string_view>
#include <utility>

#include "zorl_control/deployment/deployment_model_dir.hpp"

namespace zorl_control::policy {

namespace {

struct SlotPath {
  std::string_view slot;
  const std::optional<std::filesystem::path>* path;
};

// Contracts must agree on the servo firmware gain: the first one seen sets it.
class GainCheck {
 public:
  bool agrees(std::uint8_t gain) {
    // The first call agrees by storing its own gain. After 12, a later 16 is refused and the 12
    // stays as the reference.
    if (!first_) first_ = gain;
    return *first_ == gain;
  }

 private:
  std::optional<std::uint8_t> first_;
};

// The contract beside `path`, when there is one.
PolicyResult<std::optional<deployment::DeploymentContract>> contract_of(
    const std::filesystem::path& path) {
  // A missing contract is a success holding nothing, so callers test twice: first for failure,
  // then for presence.
  if (!has_contract_beside(path)) return std::nullopt;
  auto contract = deployment::load_model_dir(path);
  if (!contract) return inference_failure(contract.error().text);
  return std::move(*contract);
}

PolicyResult<void> check_contracts(const PolicySetPaths& paths) {
  // The table holds pointers to optionals and walk is a plain path, so it is wrapped in a local
  // copy. SlotPath keeps only the address, so the copy has to outlive the loop.
  const std::optional<std::filesystem::path> walk = paths.walk;
  const std::array<SlotPath, 4> slots = {{{"walk", &walk},
                                          {"stand", &paths.stand},
                                          {"sitstand", &paths.sitstand},
                                          {"ground_pick", &paths.ground_pick}}};
  GainCheck gains;
  for (const SlotPath& slot : slots) {
    if (!*slot.path) continue;
    auto contract = contract_of(**slot.path);
    if (!contract) return std::unexpected(contract.error());
    if (!*contract) continue;
    if ((*contract)->slot != slot.slot) {
      return inference_failure(
          fmt::format("{}: wrong task for {}", slot.path->value().string(), slot.slot));
    }
    if (!gains.agrees((*contract)->bam_kp_fw)) {
      return inference_failure("BAM gains differ across loaded models");
    }
  }
  // Skills continue with the same GainCheck, so they must match the gain of the slots above. Their
  // contract's slot name is not compared.
  for (const auto& path : paths.skills) {
    if (!path) continue;
    auto contract = contract_of(*path);
    if (!contract) return std::unexpected(contract.error());
    if (*contract && !gains.agrees((*contract)->bam_kp_fw)) {
      return inference_failure("BAM gains differ across loaded models and skills");
    }
  }
  return {};
}

PolicyResult<std::optional<LoadedModel>> load_optional(
    const std::optional<std::filesystem::path>& path) {
  // An unset path gives an empty optional, not an error, so only a path that is set can fail the
  // load.
  if (!path) return std::nullopt;
  auto model = load_model(*path, Observation{});
  if (!model) return std::unexpected(model.error());
  return std::optional<LoadedModel>(std::move(*model));
}

}  // namespace

PolicyResult<PolicySet> PolicySet::load(const PolicySetPaths& paths, double stand_threshold) {
  if (auto runtime = check_runtime(); !runtime) return std::unexpected(runtime.error());
  return guard_panics([&]() -> PolicyResult<PolicySet> {
    // The contracts are read here for the checks only; each model reads its
    // own again when it opens.
    if (auto checked = check_contracts(paths); !checked) return std::unexpected(checked.error());

    auto walk = load_model(paths.walk, Observation{});
    if (!walk) return std::unexpected(walk.error());
    // The constructor takes the walk model, so a set has the fallback that run() needs from the
    // start.
    PolicySet set(std::move(*walk));
    set.stand_threshold_ = stand_threshold;
    for (auto [path, slot] :
         {std::pair{&paths.stand, &set.stand_}, std::pair{&paths.sitstand, &set.sitstand_},
          std::pair{&paths.ground_pick, &set.ground_pick_}}) {
      auto model = load_optional(*path);
      if (!model) return std::unexpected(model.error());
      *slot = std::move(*model);
    }
    for (const auto& path : paths.skills) {
      auto model = load_optional(path);
      if (!model) return std::unexpected(model.error());
      // A skill without a path still takes its place as an empty entry, so index i here matches
      // index i in paths.skills.
      set.skills_.push_back(std::move(*model));
    }
    return set;
  });
}

const LoadedModel* PolicySet::find(ModelKind kind, std::size_t skill) const {
  switch (kind) {
    case ModelKind::walk:
      return &walk_;
    case ModelKind::stand:
      return stand_ ? &*stand_ : nullptr;
    case ModelKind::sitstand:
      return sitstand_ ? &*sitstand_ : nullptr;
    case ModelKind::ground_pick:
      return ground_pick_ ? &*ground_pick_ : nullptr;
    case ModelKind::skill:
      return has_skill_model(skill) ? &*skills_[skill] : nullptr;
  }
  return nullptr;
}

LoadedModel* PolicySet::find(ModelKind kind, std::size_t skill) {
  // as_const picks the const overload, which does the lookup; without it this function would call
  // itself without end.
  return const_cast<LoadedModel*>(std::as_const(*this).find(kind, skill));
}

PolicyResult<Actions> PolicySet::run(ModelKind kind, std::size_t skill,
                                     const Observation& observation) {
  LoadedModel* target = find(kind, skill);
  ModelKind resolved = kind;
  if (target == nullptr) {
    target = &walk_;
    resolved = ModelKind::walk;
  }
  // The resolved kind is compared, so asking for an unloaded stand while walk is active keeps
  // walk's state. The index counts only for skills: going from skill 0 to skill 1 resets, a
  // changed index under walk does not.
  const bool same_model =
      active_kind_ == resolved && (resolved != ModelKind::skill || skill == active_skill_);
  if (!same_model) target->reset_state();

  auto actions = target->step(observation);
  active_skill_ = skill;
  if (!actions) {
    // Drops the state of the failed step and forgets the active model, so the next call begins
    // with a reset whichever model it picks.
    target->reset_state();
    active_kind_.reset();
    return actions;
  }
  active_kind_ = resolved;
  return actions;
}

void PolicySet::reset_states() {
  active_kind_.reset();
  walk_.reset_state();
  for (auto* slot : {&stand_, &sitstand_, &ground_pick_}) {
    if (*slot) (*slot)->reset_state();
  }
  for (auto& model : skills_) {
    if (model) model->reset_state();
  }
}

void PolicySet::carry_state_from(PolicySet& next, const PolicySet& previous) {
  next.reset_states();
  if (!previous.active_kind_) return;
  const ModelKind kind = *previous.active_kind_;
  const LoadedModel* from = previous.find(kind, previous.active_skill_);
  LoadedModel* to = next.find(kind, previous.active_skill_);
  // Both lookups give null for an unloaded model, with no fallback to walk. The hash compares
  // content, so a model that only moved to another path keeps its state.
  if (from == nullptr || to == nullptr || from->sha256_raw() != to->sha256_raw()) return;
  // The same content has the same state shape; a feed-forward pair copies nothing.
  to->copy_state_from(*from);
  // Without this record the first run() on `next` would take the model for a new one and reset the
  // state just copied.
  next.active_kind_ = previous.active_kind_;
  next.active_skill_ = previous.active_skill_;
}

const deployment::DeploymentContract* PolicySet::model(ModelKind kind, std::size_t skill) const {
  const LoadedModel* found = find(kind, skill);
  // Null means either that no such model is loaded or that it has no contract. Walk is not
  // substituted, although run() would use it.
  return found != nullptr && found->contract() ? &*found->contract() : nullptr;
}

const deployment::DeploymentIdentity* PolicySet::identity(ModelKind kind, std::size_t skill) const {
  const LoadedModel* found = find(kind, skill);
  return found != nullptr ? &found->identity() : nullptr;
}

}  // namespace zorl_control::policy
