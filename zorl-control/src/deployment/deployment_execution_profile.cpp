/*
 * Reads a runtime execution profile from JSON and checks it against the contract and model digest
 * it is to run with. Reading covers only the form of the record; check_uniform tests the values,
 * so it has to follow read before the profile is used.
 */
#include "zorl_control/deployment/deployment_execution_profile.hpp"

#include <cmath>

#include "json/reader.hpp"
#include "records/reader.hpp"
#include "zorl_control/deployment/deployment_contract.hpp"

template <>
struct records::ValueReader<zorl_control::deployment::RuntimeExecutionProfile> {
  static records::Outcome read(const records::Node& node,
                               zorl_control::deployment::RuntimeExecutionProfile& out) {
    // Unknown members are refused, so a misspelt or additional setting is an error and not
    // silently ignored.
    return records::read_record(
        node, {.expecting = "struct RuntimeExecutionProfile", .unknown = records::Unknown::refuse},
        {records::required("schema", out.schema),
         records::required("model_sha256", out.model_sha256), records::required("mode", out.mode),
         records::required("action_scale", out.action_scale),
         records::required("head_lowpass", out.head_lowpass),
         records::required("legs_lowpass", out.legs_lowpass)});
  }
};

namespace zorl_control::deployment {

zorl::Result<RuntimeExecutionProfile> RuntimeExecutionProfile::read(std::string_view bytes) {
  return json::read_text<RuntimeExecutionProfile>(bytes);
}

zorl::Result<void> RuntimeExecutionProfile::check_uniform(const DeploymentContract& contract,
                                                          std::string_view digest) const {
  // The digest ties the profile to one model; the comparison is exact, so the case of the hex
  // digits matters.
  if (schema != "quillet-runtime-execution/v1" || mode != "uniform" || model_sha256 != digest)
    return zorl::fail("runtime execution profile identity or uniform mode mismatch");
  // target_filter_disabled, the slot and both scaling values are results of the contract pass, so
  // the contract must come from a successful parse.
  if (contract.task != "Mjlab-VelStand-Rough-Backlash-Quillet" || contract.slot != "walk" ||
      !contract.target_filter_disabled || contract.training_action_scale != 1.0 ||
      contract.action_ema_old_weight != 0.0)
    return zorl::fail(
        "uniform runtime profile requires the unfiltered scale-1 VelStand rough contract");
  // Zero is excluded and 1.0 allowed; NaN and infinities fail too.
  auto coefficient = [](double v) { return std::isfinite(v) && v > 0.0 && v <= 1.0; };
  if (!std::isfinite(action_scale) || !(action_scale >= 0.1 && action_scale <= 2.0) ||
      !coefficient(head_lowpass) || !coefficient(legs_lowpass))
    return zorl::fail("invalid uniform action scale or target filter coefficients");
  return {};
}

}  // namespace zorl_control::deployment
