#pragma once
// Policy changes while the loop runs: switches between the walk and roller
// modes, and slot changes (one slot set or reset, all reset, a reload of the
// parameter file) whose controller loads on the "policy-load" thread. At most
// one change is in flight; another request meanwhile is refused, not queued.
// When a change replaces the network that drives the robot, the robot goes
// Home first and waits there until the new controller is ready.
//
// Control thread only: the loop owns one `PolicyChanges` and calls it at its
// places in the tick. A mode switch loads its models on the calling thread,
// so the tick that runs it stretches by the load time; it runs only while
// limp or at the end of the ramp to Home. A slot change never waits: it
// starts the side thread and polls it once per tick. Refusals are log lines
// only, under "gaitd": the API has answered already.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "gaitd/loop/sound/clip_queue.hpp"
#include "gaitd/seam/intents.hpp"
#include "gaitd/loop/motion/policy_step.hpp"
#include "gaitd/seam/shared_state.hpp"
#include "gaitd_params/policy.hpp"
#include "zorl/clock.hpp"
#include "zorl/error.hpp"
#include "zorl_control/body/io.hpp"
#include "zorl_control/policy/policy_loader.hpp"
#include "zorl_control/policy/policy_slots.hpp"

namespace gaitd::control {

// Starts one load on its own thread, or says why it cannot.
using PolicyLoadStarter = std::function<zorl::Result<zorl_control::policy::PolicyLoad>(
    gaitd_params::ResolvedPolicyParams resolved, bool limp_fall)>;

// Fixed for the loop's life.
struct PolicyChangeSettings {
  std::filesystem::path params_path;
  bool limp_fall = false;
  // The loop has a sound player: an accepted mode switch chirps.
  bool sound = false;
  std::filesystem::path roller_dir;
  zorl_control::policy::InstalledSetReader read_installed_set;
  PolicyLoadStarter start_load;
};

// The loop's policy state that a change reads and replaces.
struct PolicyInForce {
  // Controller, resolved slots and motion mode.
  PolicyDriver& driver;
  gaitd_params::PolicyParams& params;
  zorl_control::policy::SlotProblems& problems;
  SharedState& shared;
};

// This tick, as the changes see it.
struct ChangeTick {
  zorl::Instant now;
  // Fresh or reused; none when the tick has no sample.
  const io::SensorFrame* sample = nullptr;
  // The policy drove the previous tick.
  bool policy_drove = false;
  bool shutting_down = false;
};

class PolicyChanges {
 public:
  explicit PolicyChanges(PolicyChangeSettings settings);

  // Takes the mode request and the slot change of this tick, and polls a
  // pending load once. Chirps go to `clips`.
  void take_requests(Intents& intents, const ChangeTick& tick, PolicyInForce in, ClipQueue& clips);
  // At the end of the ramp: true while a load that replaces the driver has
  // no result yet, so the robot stays Homing at Home.
  bool waits_at_home() const;
  // At the end of the ramp, when not waiting: runs a pending mode switch.
  void run_switch_at_home(PolicyInForce in);
  // Swaps a load that has its result in, unless the robot is Homing.
  void complete(PolicyInForce in);

  bool switch_pending() const { return pending_mode_.has_value(); }
  bool load_pending() const { return load_.has_value(); }
  // This tick took a mode request or a slot change, or one is in flight.
  bool busy() const { return took_request_ || switch_pending() || load_pending(); }

 private:
  // From the start of the side thread until its result is swapped in.
  struct PendingLoad {
    gaitd_params::PolicyParams params;
    // From `params`, with the mode applied.
    gaitd_params::ResolvedPolicyParams resolved;
    zorl_control::policy::PolicyLoad load;
    zorl_control::policy::SlotChange change;
    // It replaces the network that drove the robot when it was asked.
    bool replaces_driver = false;
    // What a reload's check of the file found.
    zorl_control::policy::SlotProblems found;
  };

  void take_mode_request(Intents& intents, const ChangeTick& tick, PolicyInForce in,
                         ClipQueue& clips);
  void follow_pending_switch(const ChangeTick& tick, PolicyInForce in);
  void take_slot_change(Intents& intents, const ChangeTick& tick, PolicyInForce in);
  void switch_mode(std::uint8_t mode, PolicyInForce in);
  void swap_in(PendingLoad& pending, PolicyInForce in);

  PolicyChangeSettings settings_;
  std::optional<std::uint8_t> pending_mode_;
  std::optional<PendingLoad> load_;
  bool took_request_ = false;
};

}  // namespace gaitd::control
