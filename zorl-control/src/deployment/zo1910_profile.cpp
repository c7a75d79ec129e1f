/*
 * Checks at startup that the configuration fits a ZO1910 with self-trained models, then installs
 * the Home pose and gain from the walk model's contract. Both entry points run the same checks and
 * differ only in where the values go: the process-wide cells or cells the caller passes in. Params
 * are written only after the installer has succeeded.
 */
#include "zorl_control/deployment/zo1910_profile.hpp"

#include "zorl/log.hpp"
#include "zorl_control/deployment/deployment_model_dir.hpp"

namespace zorl_control::selftrained_profile {
namespace {

// The checks, then `installer` with the walk contract's Home and gain.
template <class Installer>
zorl::Result<void> install_with(gaitd_params::Params& params, bool skip,
                                const policy::InstalledSetReader& read_installed_set,
                                Installer&& installer) {
  // Skipping, or a bus other than feetech, is success with nothing read or installed.
  if (skip || params.bus.protocol != gaitd_params::BusProtocol::feetech) return {};
  if (params.bus.port != HAT_PORT) return zorl::fail("ZO1910 deployment requires HAT /dev/ttyS2");

  const gaitd_params::ResolvedPolicyParams resolved =
      params.policy.resolve_with_manifest(read_installed_set());
  auto contract = deployment::load_model_dir(resolved.walk);
  if (!contract) {
    // A walk model that fails to load is fatal only while the policy is enabled. Otherwise a
    // warning is logged and success returned without installing, so the readers of Home and gain
    // keep getting whatever they had, the defaults if nothing was set before.
    if (params.policy.enabled) return zorl::fail(contract.error());
    zorl::log::warn(zorl::log::daemon_target, "diagnostic mode without policy",
                    {{"reason", contract.error().text}});
    return {};
  }
  if (contract->slot != "walk") return zorl::fail("walk slot requires a velocity model");
  if (params.control.hz != EXPORTED_POLICY_HZ) {
    return zorl::fail("exported ZO1910 policies require 50 Hz");
  }
  if (auto installed = installer(contract->home, contract->bam_kp_fw); !installed) {
    return installed;
  }
  // Keeps the gain in params equal to the one just installed, since the two are read separately.
  params.policy.gain = contract->bam_kp_fw;
  zorl::log::info(zorl::log::daemon_target, "self-trained ZO1910 models loaded from disk contracts",
                  {{"task", contract->task}, {"firmware_p", unsigned{contract->bam_kp_fw}}});
  return {};
}

}  // namespace

zorl::Result<void> install(gaitd_params::Params& params, bool skip,
                           const policy::InstalledSetReader& read_installed_set) {
  return install_with(params, skip, read_installed_set,
                      [](const io::Joints& home, std::uint8_t gain) {
                        return deployment::install_home_and_gains(home, gain);
                      });
}

// Fills the given cells and leaves the process-wide ones alone; cells is captured by reference but
// used only during this call.
zorl::Result<void> install_into(gaitd_params::Params& params, bool skip,
                                deployment::HomeAndGains& cells,
                                const policy::InstalledSetReader& read_installed_set) {
  return install_with(
      params, skip, read_installed_set,
      [&](const io::Joints& home, std::uint8_t gain) { return cells.install(home, gain); });
}

}  // namespace zorl_control::selftrained_profile
