/*
 * Takes requests to switch between walk and roller or to change policy slots, and carries each one
 * through to a new controller in the driver. At most one change is in flight: a pending mode
 * switch and a pending load exclude each other, and later requests are refused, not queued. A mode
 * switch waits until the robot is limp or at home and then runs in one call. A slot change starts
 * a load that is polled every tick, and its result is swapped in once it has arrived and no homing
 * ramp is running. Until then the old parameters and controller stay in force.
 */
#include "gaitd/loop/motion/policy_change.hpp"

#include <utility>

#include "gaitd/loop/behaviour_label.hpp"
#include "gaitd/loop/motion/policy_reload.hpp"
#include "zorl/log.hpp"
#include "zorl_control/policy/locomotion_modes.hpp"

namespace gaitd::control {

namespace {

namespace policy = zorl_control::policy;
using policy::SlotChange;

constexpr const char* CHIRP = "chirp";

const char* mode_name(std::uint8_t mode) {
  return zorl_control::mode::name(mode);
}

const char* mode_name(gaitd_params::Mode mode) {
  return mode == gaitd_params::Mode::roller ? "roller" : "walk";
}

// The slot a change of one slot touches; none for all slots and a reload.
std::optional<gaitd_params::SlotId> one_slot(const SlotChange& change) {
  if (const auto* set = std::get_if<SlotChange::Set>(&change.change)) return set->slot;
  if (const auto* reset = std::get_if<SlotChange::Reset>(&change.change)) return reset->slot;
  return std::nullopt;
}

// Collects the entries of all other slots in a fresh list and puts it in place of the old one, so
// their problems survive a successful change of this slot.
void forget_slot(policy::SlotProblems& problems, gaitd_params::SlotId slot) {
  policy::SlotProblems kept;
  for (const auto& entry : problems.entries()) {
    if (entry.slot != slot) kept.set(entry.slot, entry.text);
  }
  problems = std::move(kept);
}

}  // namespace

PolicyChanges::PolicyChanges(PolicyChangeSettings settings) : settings_(std::move(settings)) {}

void PolicyChanges::take_requests(Intents& intents, const ChangeTick& tick, PolicyInForce in,
                                  ClipQueue& clips) {
  // Cleared on every call, so it tells whether this tick brought a request, including one that was
  // refused.
  took_request_ = false;
  take_mode_request(intents, tick, in, clips);
  // Following the switch right after taking the request lets a limp robot switch in the same tick.
  // It also comes before the slot change, which is refused while a switch is still pending.
  follow_pending_switch(tick, in);
  take_slot_change(intents, tick, in);
  if (load_) policy::poll_loader(load_->load);
}

void PolicyChanges::take_mode_request(Intents& intents, const ChangeTick& tick, PolicyInForce in,
                                      ClipQueue& clips) {
  // Reading and clearing in one atomic step means a request is acted on once, and one that is
  // refused below does not come back by itself.
  const std::uint8_t mode = intents.mode_request.exchange(MODE_NONE, std::memory_order_acq_rel);
  if (mode == MODE_NONE) return;
  took_request_ = true;
  if (mode == in.shared.locomotion_mode.load()) {
    zorl::log::info(zorl::log::daemon_target, "already in that mode; nothing to switch",
                    {{"mode", mode_name(mode)}});
  } else if (pending_mode_) {
    zorl::log::warn(zorl::log::daemon_target, "a mode switch is already in flight",
                    {{"mode", mode_name(mode)}});
  } else if (load_) {
    zorl::log::warn(
        zorl::log::daemon_target,
        "mode switch refused: a policy change is still loading; ask again when it lands",
        {{"mode", mode_name(mode)}});
  } else if (tick.shutting_down) {
    zorl::log::warn(zorl::log::daemon_target, "mode switch refused: the robot is shutting down",
                    {{"mode", mode_name(mode)}});
  } else {
    const bool limp = in.driver.mode() == MotionMode::limp;
    zorl::log::warn(zorl::log::daemon_target,
                    limp
                        ? "mode switch: swapping the policies now; the robot is limp and stays limp"
                        : "mode switch: going home before loading the other policies",
                    {{"from", mode_name(in.params.mode)}, {"to", mode_name(mode)}});
    if (settings_.sound) {
      clips.push(CHIRP);
      // Roller mode is announced with two chirps, the other with one.
      if (zorl_control::mode::is_roller(mode)) clips.push(CHIRP);
    }
    pending_mode_ = mode;
  }
}

void PolicyChanges::follow_pending_switch(const ChangeTick& tick, PolicyInForce in) {
  if (!pending_mode_) return;
  if (tick.shutting_down) {
    zorl::log::warn(zorl::log::daemon_target, "mode switch dropped: the robot is shutting down",
                    {{"mode", mode_name(*pending_mode_)}});
    pending_mode_.reset();
    return;
  }
  // The switch itself needs a limp robot or the end of a ramp, so a ready robot is first sent
  // home, and the request stays pending meanwhile.
  switch (in.driver.mode()) {
    case MotionMode::ready:
      // Without a sample the next tick tries again.
      if (tick.sample != nullptr) in.driver.start_homing(tick.sample->positions, tick.now);
      return;
    case MotionMode::homing:
      return;  // the end of the ramp runs the switch
    case MotionMode::limp:
      // The pending mode is cleared as it is handed over, so the switch cannot run a second time
      // on the next tick.
      switch_mode(*std::exchange(pending_mode_, std::nullopt), in);
      return;
  }
}

void PolicyChanges::take_slot_change(Intents& intents, const ChangeTick& tick, PolicyInForce in) {
  auto change = intents.take_slot_change();
  if (!change) return;
  took_request_ = true;
  const std::string text = change->text();
  if (pending_mode_ || load_) {
    zorl::log::warn(zorl::log::daemon_target,
                    "a policy change is already in flight; ignoring this one");
    return;
  }
  if (tick.shutting_down) {
    zorl::log::warn(zorl::log::daemon_target, "policy change refused: the robot is shutting down",
                    {{"change", text}});
    return;
  }
  // Problems found while checking a reloaded file are kept apart from those in force, and take
  // their place only if the load succeeds.
  policy::SlotProblems found;
  auto params =
      reload_config(*change, in.params, settings_.params_path, found, settings_.read_installed_set);
  if (!params) return;
  // Slots are resolved for the mode now in force, since a slot change does not switch between walk
  // and roller.
  auto resolved = zorl_control::roller::apply_slots(
      params->resolve_with_manifest(settings_.read_installed_set()),
      in.shared.locomotion_mode.load(), settings_.roller_dir);
  const auto& controller = in.driver.controller();
  // Nothing counts as driving unless the policy drove according to this tick; a loaded but idle
  // controller gives no label.
  const std::optional<policy::ActiveModel> driving =
      tick.policy_drove && controller ? controller->active_label() : std::nullopt;
  const bool replaces =
      policy::change_replaces_driver(driving, *change, in.driver.resolved(), resolved);
  // The load is started before any homing, so a load that cannot start leaves the robot's motion
  // undisturbed.
  auto started = settings_.start_load(resolved, settings_.limp_fall);
  if (!started) {
    zorl::log::error(zorl::log::daemon_target,
                     "cannot start loading the policy; keeping what is running",
                     {{"change", text}, {"error", started.error().text}});
    return;
  }
  if (replaces) {
    zorl::log::warn(zorl::log::daemon_target,
                    "policy change replaces the network driving: going home before swapping",
                    {{"change", text}, {"driving", behaviour_label(driving)}});
    // A limp robot stays limp and a running ramp goes on. Only a ready robot with a measured pose
    // is sent home here.
    if (in.driver.mode() == MotionMode::ready && tick.sample != nullptr) {
      in.driver.start_homing(tick.sample->positions, tick.now);
    }
  } else {
    zorl::log::warn(zorl::log::daemon_target,
                    "policy change leaves the network driving alone: swapping in place",
                    {{"change", text}, {"driving", behaviour_label(driving)}});
  }
  load_.emplace(PendingLoad{std::move(*params), std::move(resolved), std::move(*started),
                            std::move(*change), replaces, std::move(found)});
}

// True while a load that replaces the driving network has no result yet. A load that can be
// swapped in place does not ask the robot to wait.
bool PolicyChanges::waits_at_home() const {
  return load_ && load_->replaces_driver && !load_->load.result;
}

void PolicyChanges::run_switch_at_home(PolicyInForce in) {
  if (pending_mode_) switch_mode(*std::exchange(pending_mode_, std::nullopt), in);
}

// The controller is moved out of the driver for the switch, and whatever the loop policy holds
// afterwards is installed, so the driver has no usable controller between the two steps.
void PolicyChanges::switch_mode(std::uint8_t mode, PolicyInForce in) {
  zorl_control::mode::LoopPolicy loop{std::move(in.driver.controller()), in.params,
                                      in.driver.resolved()};
  zorl_control::mode::switch_walk_roller(mode, settings_.limp_fall, loop, in.problems,
                                         in.shared.policy, settings_.roller_dir,
                                         settings_.read_installed_set);
  in.driver.install(std::move(loop.controller), std::move(loop.resolved));
  in.params = std::move(loop.params);
}

void PolicyChanges::complete(PolicyInForce in) {
  // A finished load also waits for a running ramp to end, so the controller is not exchanged in
  // the middle of homing.
  if (!load_ || !load_->load.result || in.driver.mode() == MotionMode::homing) return;
  // Taken out of the member first, so that no change counts as in flight once the swap is done,
  // whether it succeeds or fails.
  PendingLoad pending = std::move(*load_);
  load_.reset();
  swap_in(pending, in);
}

void PolicyChanges::swap_in(PendingLoad& pending, PolicyInForce in) {
  const std::string text = pending.change.text();
  const std::optional<gaitd_params::SlotId> slot = one_slot(pending.change);
  auto& result = *pending.load.result;
  if (!result) {
    zorl::log::error(zorl::log::daemon_target,
                     "policy change failed; keeping the policy that was running",
                     {{"change", text}, {"error", result.error()}});
    // A failure leaves controller and parameters as they are. With a single slot the error is
    // filed under that slot; for a reset of all slots or a reload it goes to the general change
    // error.
    if (slot) {
      in.problems.set(*slot, result.error());
      in.shared.slot_sources.emplace(
          policy::slot_sources(in.params, in.driver.resolved(), in.problems));
    } else {
      in.shared.change_error.emplace(result.error());
    }
    return;
  }
  std::optional<policy::PolicyController>& next = *result;
  const auto& previous = in.driver.controller();
  // When the driving network is untouched, the new controller takes over the model states and the
  // running state, so motion continues without a fresh start. This must come before the install,
  // which overwrites the controller that `previous` refers to.
  if (!pending.replaces_driver && previous && next) {
    policy::PolicySet::carry_state_from(next->policies(), previous->policies());
    next->take_running_state(*previous);
  }
  // The resolved slots are copied, not moved, because the published model list and slot sources
  // below still read them.
  in.driver.install(std::move(next), pending.resolved);
  in.params = std::move(pending.params);
  if (slot) {
    forget_slot(in.problems, *slot);
  } else {
    // A reload keeps what its check of the file found; nothing else stands.
    in.problems = std::move(pending.found);
  }
  in.shared.policy_error.reset();
  in.shared.change_error.reset();
  in.shared.models.emplace(policy::configured_models(pending.resolved));
  // Built after parameters and problems were updated, so what is published matches the policy now
  // installed.
  in.shared.slot_sources.emplace(policy::slot_sources(in.params, pending.resolved, in.problems));
  const bool loaded = in.driver.controller().has_value();
  zorl::log::warn(zorl::log::daemon_target, "policy change complete",
                  {{"change", text}, {"loaded", loaded}, {"in_place", !pending.replaces_driver}});
}

}  // namespace gaitd::control
