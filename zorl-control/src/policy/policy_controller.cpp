/*
 * Turns a sensor frame and a command into joint targets and a gain, running one network per step.
 * step first settles timed states that ran out, then choose picks the network and its command,
 * build_observation lays out the input, and the actions are scaled around Home, smoothed and
 * returned. The last kind, the raw actions and two smoothing histories carry over between steps;
 * stop_all resets them, and take_running_state passes them to a replacement controller.
 */
#include "zorl_control/policy/policy_controller.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "zorl_control/deployment/deployment_home.hpp"

namespace zorl_control::policy {

namespace {

// How long a repeat request for a running chain skill stays valid. Asked for 0.10 s before the
// move ends, it has 0.05 s left at the end and the move replays; asked for 0.20 s before, it has
// expired.
constexpr double kChainWindowS = 0.15;
// Must agree with joint_of_action, which jumps from joint 8 to joint 10.
constexpr std::size_t kMouth = 9;

using Phase = ScriptedMove::Phase;

double twist_speed(const PolicyCommand& command) {
  return std::hypot(command[COMMAND_TWIST], command[COMMAND_TWIST + 1], command[COMMAND_TWIST + 2]);
}

void set_twist(PolicyCommand& command, const std::array<double, 3>& twist) {
  std::copy(twist.begin(), twist.end(), command.begin() + COMMAND_TWIST);
}

// Tasks for which step keeps the ordinary action scale while standing.
bool is_backlash_velocity_task(const std::string& task) {
  return task == "Mjlab-Velocity-Rough-Backlash-Quillet" ||
         task == "Mjlab-VelStand-Rough-Backlash-Quillet";
}

// Joint of action k: the mouth takes no action.
constexpr std::size_t joint_of_action(std::size_t k) {
  return k <= 8 ? k : k + 1;
}

}  // namespace

// The order here is the network's input layout, so swapping two lines feeds values to the wrong
// inputs without any error. Positions are relative to the same Home the targets are later built
// around, and the mouth appears in neither positions nor velocities.
Observation build_observation(const io::SensorFrame& sample, const io::Joints& home,
                              const Actions& previous, const PolicyCommand& command,
                              bool body_padding) {
  Observation obs{};
  std::size_t n = 0;
  auto put = [&](double v) { obs[n++] = static_cast<float>(v); };
  for (double v : sample.imu.gyro) put(v);
  for (double v : sample.imu.gravity) put(v);
  for (std::size_t k = 0; k < ACTION_COUNT; ++k) {
    const std::size_t j = joint_of_action(k);
    put(sample.positions[j] - home[j]);
  }
  for (std::size_t k = 0; k < ACTION_COUNT; ++k) put(sample.velocities[joint_of_action(k)]);
  for (float v : previous) put(v);
  for (std::size_t i = 0; i < 3; ++i) put(command[COMMAND_TWIST + i]);
  for (std::size_t i = 0; i < 4; ++i) put(command[COMMAND_HEAD + i]);
  // Padding is zero whatever the command holds, NaN included.
  auto body = [&](std::size_t i) { return body_padding ? 0.0 : command[COMMAND_BODY + i]; };
  // Six body inputs, of which three come from the command; the first two and the last are zero
  // even without padding.
  for (double v : {0.0, 0.0, body(0), body(1), body(2), 0.0}) put(v);
  return obs;
}

// What one step will run, decided before anything is computed. skill has a meaning only for
// ModelKind::skill and stays 0 otherwise.
struct PolicyController::Choice {
  ModelKind kind = ModelKind::walk;
  std::size_t skill = 0;
  PolicyCommand command{};
  std::string label;
};

PolicyController::PolicyController(ControllerTuning tuning, PolicySet policies,
                                   std::vector<gaitd_params::SkillDef> skills,
                                   std::shared_ptr<const json::Value> models_description)
    : tuning_(std::move(tuning)),
      policies_(std::move(policies)),
      skills_(std::move(skills)),
      models_description_(std::move(models_description)) {}

// Must run before choose, so that a move whose time ran out in the last step does not drive
// another one. Unwinding is tested before chaining: a skill with unwind_s above zero ends through
// its unwind and is not replayed here.
void PolicyController::advance_scripted_move() {
  if (move_.phase == Phase::idle || move_.remaining_s > 0.0) return;
  // The index can lie past the list when take_running_state brought the move from a controller
  // with other skills; the move then simply ends.
  if (move_.phase == Phase::unwinding || move_.skill >= skills_.size()) {
    move_.phase = Phase::idle;
    return;
  }
  const gaitd_params::SkillDef& skill = skills_[move_.skill];
  if (skill.unwind_s > 0.0) {
    move_.phase = Phase::unwinding;
    move_.remaining_s = skill.unwind_s;
  } else if (skill.chain && move_.chain_window_s > 0.0) {
    // A replay starts afresh with cleared network states and the full duration. Closing the window
    // means a further replay needs a new request.
    policies_.reset_states();
    move_.remaining_s = skill.duration;
    move_.chain_window_s = 0.0;
  } else {
    move_.phase = Phase::idle;
  }
}

// Fixed priority: scripted move, ground pick, sitting or rising, then pose and twist. The first
// two start from a zero command, so the caller's head and body values are ignored; sitstand keeps
// those and replaces only the twist.
PolicyController::Choice PolicyController::choose(const PolicyCommand& command, bool pose) const {
  Choice c;
  if (move_.phase != Phase::idle) {
    c.kind = ModelKind::skill;
    c.skill = move_.skill;
    const bool unwinding = move_.phase == Phase::unwinding;
    if (move_.skill < skills_.size()) {
      const gaitd_params::SkillDef& skill = skills_[move_.skill];
      set_twist(c.command, unwinding ? skill.unwind : skill.command);
      c.label = unwinding ? skill.name + ":unwind" : skill.name;
    } else {
      c.label = "skill";
    }
    return c;
  }
  if (ground_pick_running_) {
    // The phase reaches the network as a point on the unit circle, in the first two twist values:
    // phase 0 gives (1, 0), phase 0.25 gives (0, 1).
    const double angle = 2.0 * std::numbers::pi * ground_pick_phase_;
    c.kind = ModelKind::ground_pick;
    set_twist(c.command, {std::cos(angle), std::sin(angle), 0.0});
    c.label = "ground_pick";
    return c;
  }
  if (sit_state_ != SitState::standing) {
    c.kind = ModelKind::sitstand;
    c.command = command;
    const bool sitting = sit_state_ == SitState::sitting;
    set_twist(c.command, {sitting ? 1.0 : 0.0, 0.0, 0.0});
    c.label = sitting ? "sit" : "rise";
    return c;
  }
  c.command = command;
  if (pose) set_twist(c.command, {0.0, 0.0, 0.0});
  // pose selects the stand model whenever there is one, even in a walk-only set; otherwise the
  // length of the twist decides. With a threshold of 0.1, (0.03, 0.04, 0) has length 0.05 and
  // stands, while (0.3, 0.4, 0) walks.
  const bool stands =
      policies_.has_stand() &&
      (pose || (!policies_.walk_only() && twist_speed(c.command) <= policies_.stand_threshold()));
  c.kind = stands ? ModelKind::stand : ModelKind::walk;
  c.label = stands ? "stand" : "walk";
  return c;
}

std::uint16_t PolicyController::ratio_gain(double ratio) const {
  const double gain = std::round(ratio * static_cast<double>(tuning_.gain));
  // The negated test also catches NaN, which like a negative value must not reach the integer
  // conversion. A tuning gain of 25 at ratio 0.5 is 12.5 and rounds to 13.
  if (!(gain > 0.0)) return 0;
  return static_cast<std::uint16_t>(std::min(gain, 65535.0));
}

PolicyResult<PolicyStep> PolicyController::step(const io::SensorFrame& sample,
                                                const PolicyCommand& command, bool pose, double dt,
                                                double battery_factor) {
  // Emptied first, so they stay empty if the network fails. That failure returns before the
  // timers, last_kind_ and previous_actions_ change, so a running move loses no time to it.
  applied_scale_.reset();
  applied_alphas_.reset();
  advance_scripted_move();
  if (sit_state_ == SitState::rising && rise_remaining_s_ <= 0.0) sit_state_ = SitState::standing;

  Choice choice = choose(command, pose);
  const ModelKind kind = choice.kind;
  const deployment::DeploymentContract* contract = policies_.model(kind, choice.skill);
  const io::Joints home = contract != nullptr ? contract->home : deployment::DEFAULT_HOME;
  const double contract_scale = contract != nullptr ? contract->applied_action_scale : 1.0;
  const double ema_weight = contract != nullptr ? contract->action_ema_old_weight : 0.0;
  const bool filter_disabled = contract != nullptr && contract->target_filter_disabled;
  const bool backlash_velocity = contract != nullptr && is_backlash_velocity_task(contract->task);
  const bool training_scale = kind == ModelKind::walk && contract != nullptr &&
                              contract->task == "Mjlab-VelStand-Rough-Backlash-Quillet" &&
                              contract->slot == "walk" && filter_disabled;
  // A runtime profile counts for walk alone; other kinds, and walk without one, fall back to the
  // contract's roller_execution if present. Once set, it overrides the scale and both filter
  // weights chosen further down.
  std::optional<deployment::RollerExecution> execution;
  if (contract != nullptr) {
    if (kind == ModelKind::walk && contract->runtime_profile) {
      const auto& profile = *contract->runtime_profile;
      execution = {profile.action_scale, profile.head_lowpass, profile.legs_lowpass};
    } else {
      execution = contract->roller_execution;
    }
  }

  // An empty last_kind_, as after stop_all, counts as a change too. Dropping both histories keeps
  // a roller model's first targets from being blended with those of another model.
  const bool driver_changed =
      kind != last_kind_ || (kind == ModelKind::skill && choice.skill != last_skill_);
  if (driver_changed && contract != nullptr && contract->roller_execution) {
    filter_initialised_ = false;
    ema_initialised_ = false;
  }

  // Both the observation and the stand_like test below use the clamped command, so gain and scale
  // match what the network saw.
  const PolicyCommand clamped =
      contract != nullptr ? contract->clamp_command(choice.command, kind == ModelKind::walk)
                          : choice.command;
  const Observation obs = build_observation(sample, home, previous_actions_, clamped,
                                            contract != nullptr && contract->body_padding);
  auto actions = policies_.run(kind, choice.skill, obs);
  if (!actions) return std::unexpected(actions.error());
  last_kind_ = kind;
  last_skill_ = choice.skill;
  // Kept raw, before scale, battery factor and smoothing, because the next observation feeds them
  // back to the network.
  previous_actions_ = *actions;

  // Gain and scale of the driving kind.
  const bool stand_like = policies_.has_stand() && !policies_.walk_only() &&
                          twist_speed(clamped) <= policies_.stand_threshold();
  std::uint16_t gain = tuning_.gain;
  double scale = tuning_.action_scale;
  switch (kind) {
    case ModelKind::walk:
      break;
    case ModelKind::stand:
      gain = ratio_gain(tuning_.standing_gain_ratio);
      scale = backlash_velocity ? tuning_.action_scale : tuning_.standing_action_scale;
      break;
    case ModelKind::sitstand:
      // Full scale whatever the tuning says; only the gain follows the standing rule.
      scale = 1.0;
      if (stand_like) gain = ratio_gain(tuning_.standing_gain_ratio);
      break;
    case ModelKind::ground_pick:
      gain = ratio_gain(tuning_.ground_pick_gain_ratio);
      scale = tuning_.ground_pick_action_scale;
      break;
    case ModelKind::skill: {
      const gaitd_params::SkillOverrides overrides = choice.skill < skills_.size()
                                                         ? skills_[choice.skill].params
                                                         : gaitd_params::SkillOverrides{};
      // A skill's own override wins, then the standing or ordinary value. A gain ratio of 1.0
      // leaves the tuning gain as it is.
      scale = overrides.action_scale.value_or(stand_like ? tuning_.standing_action_scale
                                                         : tuning_.action_scale);
      gain =
          ratio_gain(overrides.gain_ratio.value_or(stand_like ? tuning_.standing_gain_ratio : 1.0));
      break;
    }
  }

  // Precedence for the scale is execution, then training scale, then the kind's own value. An
  // alpha of 1 means no filtering, so a disabled filter just leaves both at 1; an execution sets
  // them regardless of that flag.
  double base_scale = scale;
  double head_alpha = 1.0;
  double legs_alpha = 1.0;
  if (execution) {
    base_scale = execution->action_scale;
    head_alpha = execution->head_lowpass;
    legs_alpha = execution->legs_lowpass;
  } else {
    if (training_scale) base_scale = contract->training_action_scale;
    if (!filter_disabled) {
      head_alpha = tuning_.head_lowpass.value_or(1.0);
      legs_alpha = tuning_.legs_lowpass.value_or(1.0);
    }
  }
  // The recorded scale leaves out contract_scale, which the targets below do include.
  applied_scale_ = battery_factor * base_scale;
  applied_alphas_ = {head_alpha, legs_alpha};

  // Starting from home gives the mouth its target, since no action writes that joint.
  io::Joints targets = home;
  for (std::size_t k = 0; k < ACTION_COUNT; ++k) {
    const std::size_t j = joint_of_action(k);
    // With battery factor 0.9, base scale 0.5 and contract scale 1, an action of 0.2 moves the
    // joint 0.09 away from home.
    targets[j] = home[j] + contract_scale * battery_factor * base_scale * (*actions)[k];
  }

  // The weight belongs to the old value: 0.8 with previous 0.5 and new 1.0 gives 0.6. Without a
  // history the blend starts from home.
  if (ema_weight > 0.0) {
    const io::Joints& previous = ema_initialised_ ? ema_ : home;
    for (std::size_t j = 0; j < io::JOINT_COUNT; ++j) {
      targets[j] = ema_weight * previous[j] + (1.0 - ema_weight) * targets[j];
    }
  }
  // Stored before the low-pass filter, so each smoother keeps its own history.
  ema_ = targets;
  ema_initialised_ = true;

  // Without a history the targets pass unfiltered and become the first one.
  if (filter_initialised_) {
    for (std::size_t j = 0; j < io::JOINT_COUNT; ++j) {
      if (j == kMouth) continue;
      const bool head = j >= 5 && j <= 8;
      const double a = head ? head_alpha : legs_alpha;
      // Here the weight belongs to the new value, the reverse of the average above: 0.25 with new
      // 0.8 and last 0.4 gives 0.5.
      if (a < 1.0) targets[j] = a * targets[j] + (1.0 - a) * filtered_[j];
    }
  }
  filtered_ = targets;
  filter_initialised_ = true;

  if (ground_pick_running_) {
    // With a period of 4 s, a dt of 0.02 s adds 0.005, so an end phase of 0.7 is reached after
    // about 2.8 s.
    ground_pick_phase_ += dt / tuning_.ground_pick_period;
    if (ground_pick_phase_ >= tuning_.ground_pick_end_phase) ground_pick_running_ = false;
  }
  if (move_.phase != Phase::idle) {
    move_.remaining_s -= dt;
    move_.chain_window_s = std::max(move_.chain_window_s - dt, 0.0);
  }
  if (sit_state_ == SitState::rising) rise_remaining_s_ -= dt;

  // Taken after the timers: a ground pick that has just ended is no longer busy, while a rise or
  // move whose time is up stays busy until the next step settles it.
  const bool busy =
      sit_state_ == SitState::rising || move_.phase != Phase::idle || ground_pick_running_;
  return PolicyStep{std::move(choice.label), targets, gain, busy};
}

// True means a new move has started; false means a repeat of the running chain skill was noted,
// and advance_scripted_move decides at its end whether it replays.
std::expected<bool, std::string> PolicyController::start_skill(std::size_t index) {
  if (index >= skills_.size()) return std::unexpected("no such skill on this robot");
  // Without its own model the skill would run another model's network.
  if (!policies_.has_skill_model(index)) {
    return std::unexpected("no model for this skill on this robot");
  }
  if (move_.phase != Phase::idle) {
    if (index == move_.skill) {
      if (!skills_[index].chain) return std::unexpected("a scripted move is already running");
      move_.chain_window_s = kChainWindowS;
      return false;
    }
    // A different skill marked chain takes over from the running move at once; one without the
    // mark is refused.
    if (!skills_[index].chain) return std::unexpected("a scripted move is already running");
  }
  if (ground_pick_running_) return std::unexpected("a ground pick is running");
  move_.skill = index;
  move_.remaining_s = skills_[index].duration;
  move_.phase = Phase::running;
  return true;
}

// The next step then behaves like a first one: no previous actions, no smoothing history, cleared
// network states, and no active label until a network has run.
void PolicyController::stop_all() {
  sit_state_ = SitState::standing;
  move_.phase = Phase::idle;
  ground_pick_running_ = false;
  last_kind_.reset();
  policies_.reset_states();
  previous_actions_ = {};
  filter_initialised_ = false;
  ema_initialised_ = false;
  applied_scale_.reset();
  applied_alphas_.reset();
}

// Copies only what changes while running; tuning, networks and skills stay this controller's own.
// A copied skill index may thus exceed skills_, so the methods here compare it with the size
// before indexing.
void PolicyController::take_running_state(const PolicyController& previous) {
  filter_initialised_ = previous.filter_initialised_;
  filtered_ = previous.filtered_;
  ema_initialised_ = previous.ema_initialised_;
  ema_ = previous.ema_;
  applied_scale_ = previous.applied_scale_;
  applied_alphas_ = previous.applied_alphas_;
  ground_pick_running_ = previous.ground_pick_running_;
  ground_pick_phase_ = previous.ground_pick_phase_;
  sit_state_ = previous.sit_state_;
  rise_remaining_s_ = previous.rise_remaining_s_;
  last_kind_ = previous.last_kind_;
  last_skill_ = previous.last_skill_;
  move_ = previous.move_;
  previous_actions_ = previous.previous_actions_;
}

bool PolicyController::stand_test_running() const {
  return move_.phase != Phase::idle && move_.remaining_s > 0.0 && move_.skill < skills_.size() &&
         skills_[move_.skill].name == "stand_test";
}

// Names the network of the last successful step, not the one a new command would choose; empty
// before the first.
std::optional<ActiveModel> PolicyController::active_label() const {
  if (!last_kind_) return std::nullopt;
  using K = ActiveModel::Kind;
  switch (*last_kind_) {
    case ModelKind::walk:
      return ActiveModel{K::walk, {}};
    case ModelKind::stand:
      return ActiveModel{K::stand, {}};
    case ModelKind::ground_pick:
      return ActiveModel{K::ground_pick, {}};
    case ModelKind::sitstand:
      return ActiveModel{sit_state_ == SitState::sitting ? K::seated : K::sitstand, {}};
    case ModelKind::skill:
      return ActiveModel{K::skill, last_skill_ < skills_.size() ? skills_[last_skill_].name
                                                                : std::to_string(last_skill_)};
  }
  return std::nullopt;
}

std::vector<std::string> PolicyController::skill_names() const {
  // A skill is listed only if its index lies within both tables.
  const std::size_t n = std::min(policies_.skill_count(), skills_.size());
  std::vector<std::string> names;
  for (std::size_t i = 0; i < n; ++i) names.push_back(skills_[i].name);
  return names;
}

// Does nothing while controller and identity are unchanged. The marker is an address used only for
// comparison, and a null controller or one that has run no step publishes an empty description.
void PolicyController::publish_active_model(ActiveModelCache& cache,
                                            const PolicyController* controller) {
  const void* marker = controller != nullptr ? controller->models_description_.get() : nullptr;
  const deployment::DeploymentIdentity* active =
      controller != nullptr && controller->last_kind_
          ? controller->policies_.identity(*controller->last_kind_, controller->last_skill_)
          : nullptr;
  // Compared in place: the loop asks every tick, and a copy would allocate.
  const bool same_identity =
      active != nullptr ? cache.identity && *cache.identity == *active : !cache.identity;
  if (marker == cache.controller && same_identity) return;
  cache.controller = marker;
  cache.identity = active != nullptr ? std::optional(*active) : std::nullopt;
  cache.description =
      active != nullptr ? std::make_shared<const deployment::DeploymentIdentity>(*active) : nullptr;
}

}  // namespace zorl_control::policy
