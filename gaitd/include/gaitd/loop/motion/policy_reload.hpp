#pragma once
// A requested slot change applied to the policy section in force, giving the
// section the loop should run next. Only a reload reads anything: the
// parameter file, of which it keeps the policy section alone, with its slot
// overrides checked and the running mode (walk or roller) kept. Set and reset
// check nothing: loading the model tells.
//
// Any thread; the control loop calls it inside its tick. A reload blocks on
// the file and on opening the overridden models to check them. Logs under
// "gaitd".
#include <filesystem>
#include <optional>

#include "gaitd_params/policy.hpp"
#include "zorl_control/policy/policy_slots.hpp"

namespace gaitd {

// The section after `change`: one slot set or back to its default, all seven
// back to theirs, or the file's section with `running`'s mode (its check
// records what it found in `problems`). None when the file does not load;
// that is logged as the error "reload: config will not parse; keeping what is
// running".
std::optional<gaitd_params::PolicyParams> reload_config(
    const zorl_control::policy::SlotChange& change, const gaitd_params::PolicyParams& running,
    const std::filesystem::path& params_path, zorl_control::policy::SlotProblems& problems,
    const zorl_control::policy::InstalledSetReader& read_installed_set =
        zorl_control::policy::READ_INSTALLED_SET);

}  // namespace gaitd
