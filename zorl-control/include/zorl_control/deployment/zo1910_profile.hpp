#pragma once
// The self-trained ZO1910 profile: on the native Feetech bus an exported walk
// policy brings its own Home pose and firmware position gain. Before any
// policy loads, start-up checks that the configuration can run such a
// deployment and installs the walk model's Home and gains process-wide; every
// later user of Home and gains takes these values. Other buses skip it.
//
// Called once by the control thread during start-up; logs under "gaitd".
#include "gaitd_params/params.hpp"
#include "zorl/error.hpp"
#include "zorl_control/deployment/deployment_home.hpp"
#include "zorl_control/policy/policy_slots.hpp"

namespace zorl_control::selftrained_profile {

inline constexpr const char* HAT_PORT = "/dev/ttyS2";
inline constexpr unsigned EXPORTED_POLICY_HZ = 50;

// Success, or the refusal text the loop records as its policy start-up
// problem. On success with a deployment, `params.policy.gain` is the
// contract's gain. Nothing is installed when the answer is a refusal.
zorl::Result<void> install(
    gaitd_params::Params& params, bool skip,
    const policy::InstalledSetReader& read_installed_set = policy::READ_INSTALLED_SET);
// The same into `cells` instead of the process-wide ones.
zorl::Result<void> install_into(gaitd_params::Params& params, bool skip,
                                deployment::HomeAndGains& cells,
                                const policy::InstalledSetReader& read_installed_set);

}  // namespace zorl_control::selftrained_profile
