/*
 * Switches a running policy loop between walking and roller skating by building a complete new
 * controller and then swapping it in. Roller mode takes the resolved walk settings and replaces
 * the model paths, scales and timings with fixed ones. Nothing in the loop changes until the build
 * has produced a controller, so a failed switch leaves the old one driving.
 */
#include "zorl_control/policy/locomotion_modes.hpp"

#include <array>
#include <system_error>

#include "zorl/log.hpp"
#include "zorl_control/policy/policy_loader.hpp"

namespace zorl_control {
namespace {

namespace fs = std::filesystem;

constexpr const char* MODEL_FILE = "policy.onnx";

}  // namespace

namespace roller {

// Outside roller mode the settings pass through untouched. In roller mode "swizzle" fills the walk
// slot, and the mode number decides only whether "spin" or "crouch" fills the ground_pick slot.
gaitd_params::ResolvedPolicyParams apply_slots(gaitd_params::ResolvedPolicyParams resolved,
                                               std::uint8_t mode, const fs::path& roller_dir) {
  if (resolved.mode != gaitd_params::Mode::roller) return resolved;
  const bool spin = mode == policy::MODE_ROLLER_SPIN;
  resolved.walk = roller_dir / "swizzle" / MODEL_FILE;
  // Cleared so that a stand model resolved for walking is not carried into roller mode.
  resolved.stand.reset();
  resolved.ground_pick = roller_dir / (spin ? "spin" : "crouch") / MODEL_FILE;
  resolved.action_scale = 1.0;
  resolved.head_lowpass.reset();
  resolved.legs_lowpass.reset();
  resolved.ground_pick_period = spin ? 4.0 : 5.0;
  resolved.ground_pick_end_phase = 0.7;
  resolved.ground_pick_action_scale = spin ? 1.0 : 0.8;
  return resolved;
}

// All nine files must exist, three for each of three models. The error_code overload makes an
// unreadable directory count as not installed instead of throwing.
bool models_installed(const fs::path& roller_dir) {
  for (const char* model : {"swizzle", "crouch", "spin"}) {
    for (const char* file : {MODEL_FILE, "manifest.json", "deployment-contract.json"}) {
      std::error_code ignored;
      if (!fs::exists(roller_dir / model / file, ignored)) return false;
    }
  }
  return true;
}

}  // namespace roller

namespace mode {

bool is_roller(std::uint8_t mode) {
  // Any other number, known or not, is treated as walk by the functions below.
  return mode == policy::MODE_ROLLER_CROUCH || mode == policy::MODE_ROLLER_SPIN;
}

const char* name(std::uint8_t mode) {
  return is_roller(mode) ? "roller" : "walk";
}

bool switch_walk_roller(std::uint8_t mode, bool limp_fall, LoopPolicy& loop,
                        const policy::SlotProblems& problems, policy::PolicyCells& cells,
                        const fs::path& roller_dir,
                        const policy::InstalledSetReader& read_installed_set) {
  // Edited as a copy, so the early returns below leave loop.params as it was.
  gaitd_params::PolicyParams params = loop.params;
  params.mode = is_roller(mode) ? gaitd_params::Mode::roller : gaitd_params::Mode::walk;
  gaitd_params::ResolvedPolicyParams resolved =
      roller::apply_slots(params.resolve_with_manifest(read_installed_set()), mode, roller_dir);

  policy::BuildResult built = policy::build_controller(resolved, limp_fall);
  if (!built) {
    const std::string text = built.error().text();
    zorl::log::error(zorl::log::daemon_target,
                     "mode switch failed: preserving previous controller and mode",
                     {{"mode", name(mode)}, {"error", text}});
    cells.change_error.emplace(text);
    return false;
  }
  // The build can succeed and still hold no controller; the running one is kept then as well.
  if (!*built) {
    zorl::log::error(zorl::log::daemon_target, "mode switch refused: no policy controller loaded",
                     {{"mode", name(mode)}});
    return false;
  }

  // Point of no return: no path below reports failure. The locals are moved from here on, which is
  // why the cells are filled from loop.params and loop.resolved.
  loop.controller = std::move(*built);
  loop.params = std::move(params);
  loop.resolved = std::move(resolved);
  cells.last_policy_error.reset();
  cells.change_error.reset();
  cells.configured_models.emplace(policy::configured_models(loop.resolved));
  cells.mode.store(mode);
  cells.slot_sources.emplace(policy::slot_sources(loop.params, loop.resolved, problems));
  zorl::log::warn(zorl::log::daemon_target, "mode switch complete",
                  {{"mode", name(mode)}, {"loaded", loop.controller.has_value()}});
  return true;
}

}  // namespace mode
}  // namespace zorl_control
