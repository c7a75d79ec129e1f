#include "gaitd/loop/motion/policy_reload.hpp"

#include "gaitd_params/params.hpp"
#include "zorl/log.hpp"

namespace gaitd {

std::optional<gaitd_params::PolicyParams> reload_config(
    const zorl_control::policy::SlotChange& change, const gaitd_params::PolicyParams& running,
    const std::filesystem::path& params_path, zorl_control::policy::SlotProblems& problems,
    const zorl_control::policy::InstalledSetReader& read_installed_set) {
  using zorl_control::policy::SlotChange;
  gaitd_params::PolicyParams next = running;
  if (const auto* set = std::get_if<SlotChange::Set>(&change.change)) {
    next.set_slot(set->slot, set->path);
  } else if (const auto* reset = std::get_if<SlotChange::Reset>(&change.change)) {
    next.set_slot(reset->slot, std::nullopt);
  } else if (std::holds_alternative<SlotChange::ResetAll>(change.change)) {
    for (gaitd_params::SlotId slot : gaitd_params::SlotId::all()) next.set_slot(slot, std::nullopt);
  } else {
    // A missing file reads as the defaults, as it does at start-up.
    auto loaded = gaitd_params::load(params_path, false);
    if (!loaded) {
      zorl::log::error(zorl::log::daemon_target,
                       "reload: config will not parse; keeping what is running",
                       {{"error", loaded.error().text()}, {"path", params_path.string()}});
      return std::nullopt;
    }
    // Walk or roller is switched by its own request, which goes home first;
    // an edited file must not flip it under a running policy.
    next = std::move(loaded->policy);
    next.mode = running.mode;
    zorl_control::policy::validate_slots(next, problems, read_installed_set);
  }
  return next;
}

}  // namespace gaitd
