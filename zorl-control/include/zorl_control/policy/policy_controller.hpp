#pragma once
// One control tick's sensor sample and command turned into fifteen joint
// targets and a servo gain by one learned model. The controller decides which
// model drives (a scripted move, the ground pick, sitting or rising, standing
// or walking), builds the observation, maps the actions onto the joints,
// smooths the targets as the model's contract asks and advances the timers of
// scripted moves, the ground pick and rising.
//
// Belongs to the control thread; built on the policy-load or control thread
// and handed over whole. A failed step changes no timer and publishes no
// applied values. The models description and the published descriptions are
// immutable shared records that any thread may read.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "gaitd_params/policy.hpp"
#include "json/value.hpp"
#include "zorl_control/deployment/deployment_contract.hpp"
#include "zorl_control/deployment/deployment_identity.hpp"
#include "zorl_control/body/io.hpp"
#include "zorl_control/policy/policy_set.hpp"

namespace zorl_control::policy {

// Head command 0..3, twist lin_vel_x, lin_vel_y, ang_vel_z, body command 0..2.
using PolicyCommand = deployment::CommandValues;
inline constexpr std::size_t COMMAND_HEAD = 0;
inline constexpr std::size_t COMMAND_TWIST = 4;
inline constexpr std::size_t COMMAND_BODY = 7;

// The tuning of the resolved configuration the controller runs with.
struct ControllerTuning {
  std::optional<double> head_lowpass{};
  std::optional<double> legs_lowpass{};
  double action_scale = 0.9;
  double standing_action_scale = 1.0;
  double standing_gain_ratio = 0.8;
  std::uint16_t gain = 200;
  double ground_pick_period = 4.0;     // s per cycle
  double ground_pick_end_phase = 0.7;  // cycles
  double ground_pick_action_scale = 1.0;
  double ground_pick_gain_ratio = 1.0;
  // Read by the loop, not by the step.
  double rise_duration_s = 0.0;
  double sit_duration_s = 0.0;
};

enum class SitState { standing = 0, sitting = 1, rising = 2 };

struct ScriptedMove {
  enum class Phase { running = 0, unwinding = 1, idle = 2 };
  std::size_t skill = 0;
  double remaining_s = 0.0;
  double chain_window_s = 0.0;
  Phase phase = Phase::idle;
};

struct PolicyStep {
  std::string label;
  io::Joints targets{};
  std::uint16_t gain = 0;
  bool busy = false;  // a scripted move, a ground pick or a rise is in progress
};

// walk, stand, sitstand, seated, ground_pick, or a skill's name.
struct ActiveModel {
  enum class Kind { walk, stand, sitstand, seated, ground_pick, skill };
  Kind kind = Kind::walk;
  std::string skill_name;  // for `skill`
  bool operator==(const ActiveModel&) const = default;
};

// What `publish_active_model` last saw; readers take `description` as a
// whole, shared and never changed.
struct ActiveModelCache {
  const void* controller = nullptr;
  std::optional<deployment::DeploymentIdentity> identity;
  std::shared_ptr<const deployment::DeploymentIdentity> description;
};

// The 61 observation values of one step, in the order the models were
// trained on: gyro, gravity, the 14 driven joints' offsets from `home` and
// velocities, the previous actions, twist, head and body command (`command`
// already clamped). The body values are all zero when the contract declares
// the body command as padding.
Observation build_observation(const io::SensorFrame& sample, const io::Joints& home,
                              const Actions& previous, const PolicyCommand& command,
                              bool body_padding);

class PolicyController {
 public:
  PolicyController(ControllerTuning tuning, PolicySet policies,
                   std::vector<gaitd_params::SkillDef> skills,
                   std::shared_ptr<const json::Value> models_description);

  // The loop supplies the battery factor and sets `pose` while a body command
  // is present.
  PolicyResult<PolicyStep> step(const io::SensorFrame& sample, const PolicyCommand& command,
                                bool pose, double dt, double battery_factor);

  // Started (true), extended (false) or the refusal text. A skill whose
  // model is missing from the set is refused.
  std::expected<bool, std::string> start_skill(std::size_t index);
  void stop_all();
  bool stand_test_running() const;
  std::optional<ActiveModel> active_label() const;
  std::vector<std::string> skill_names() const;
  // Replaces the cached description when the controller or its active model
  // changed since the cache last saw them.
  static void publish_active_model(ActiveModelCache& cache, const PolicyController* controller);
  // After an in-place swap: continues from `previous`'s running state (filters,
  // applied values, ground pick, sit state, last driving model, scripted move,
  // previous actions). Tuning, models, skills and description stay this one's.
  void take_running_state(const PolicyController& previous);

  // --- request state the loop sets directly ---
  SitState sit_state() const { return sit_state_; }
  void set_sit_state(SitState state) { sit_state_ = state; }
  double rise_remaining_s() const { return rise_remaining_s_; }
  void set_rise_remaining_s(double s) { rise_remaining_s_ = s; }
  bool ground_pick_running() const { return ground_pick_running_; }
  double ground_pick_phase() const { return ground_pick_phase_; }
  void set_ground_pick(bool running, double phase) {
    ground_pick_running_ = running;
    ground_pick_phase_ = phase;
  }

  // --- published after each step ---
  std::optional<double> applied_action_scale() const { return applied_scale_; }
  // (head alpha, legs alpha)
  std::optional<std::pair<double, double>> applied_alphas() const { return applied_alphas_; }
  const ScriptedMove& scripted_move() const { return move_; }
  const ControllerTuning& tuning() const { return tuning_; }
  PolicySet& policies() { return policies_; }
  const PolicySet& policies() const { return policies_; }
  const std::shared_ptr<const json::Value>& models_description() const {
    return models_description_;
  }

 private:
  struct Choice;
  Choice choose(const PolicyCommand& command, bool pose) const;
  void advance_scripted_move();
  std::uint16_t ratio_gain(double ratio) const;

  ControllerTuning tuning_;
  bool filter_initialised_ = false;
  io::Joints filtered_{};
  bool ground_pick_running_ = false;
  double ground_pick_phase_ = 0.0;
  std::optional<double> applied_scale_;
  std::optional<std::pair<double, double>> applied_alphas_;
  bool ema_initialised_ = false;
  io::Joints ema_{};
  PolicySet policies_;
  SitState sit_state_ = SitState::standing;
  double rise_remaining_s_ = 0.0;
  std::optional<ModelKind> last_kind_;
  std::size_t last_skill_ = 0;
  std::vector<gaitd_params::SkillDef> skills_;
  ScriptedMove move_;
  std::shared_ptr<const json::Value> models_description_;
  Actions previous_actions_{};
};

}  // namespace zorl_control::policy
