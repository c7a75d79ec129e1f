#pragma once
// One learned policy: an ONNX file with the fixed interface "obs" (61 floats)
// in and "actions" (14 floats) out, optionally with a recurrent state
// "h_in"/"c_in" -> "h_out"/"c_out" kept between steps.
//
// Opening checks the interface and reads the deployment contract beside the
// file; stepping runs one inference. The runtime library must be loaded
// (`check_runtime`) before a model is opened. A model belongs to one thread at
// a time: it is opened on the policy-load or control thread and afterwards
// stepped only by the control thread. Failures are `PolicyLoadError` values;
// a failed step leaves the recurrent state as it was.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "zorl_control/deployment/deployment_contract.hpp"
#include "zorl_control/deployment/deployment_identity.hpp"
#include "zorl_control/policy/policy_load_error.hpp"

namespace zorl_control::policy {

inline constexpr std::size_t OBSERVATION_COUNT = 61;
inline constexpr std::size_t ACTION_COUNT = 14;
inline constexpr std::int64_t MAX_STATE_ELEMENTS = 1'048'576;  // per state: layers x hidden

using Observation = std::array<float, OBSERVATION_COUNT>;
using Actions = std::array<float, ACTION_COUNT>;
// [layers, 1, hidden]
using StateShape = std::array<std::int64_t, 3>;

class LoadedModel {
 public:
  // Opens the model at `path` without running it.
  static PolicyResult<LoadedModel> io_contract(const std::filesystem::path& path);

  // One inference; every failure is `Inference` naming the model path.
  PolicyResult<Actions> step(const Observation& observation);
  // Zeroes both state tensors; nothing for a feed-forward model.
  void reset_state();

  // Present exactly when "deployment-contract.json" lies beside the file.
  const std::optional<deployment::DeploymentContract>& contract() const { return contract_; }
  const deployment::DeploymentIdentity& identity() const { return identity_; }
  const std::array<std::uint8_t, 32>& sha256_raw() const { return sha256_raw_; }
  const std::string& actions_output_name() const { return actions_output_name_; }

  // Absent for a feed-forward model.
  std::optional<StateShape> state_shape() const;
  std::span<const float> h_state() const;
  std::span<const float> c_state() const;
  // Takes over the state values of `other`; false (and nothing copied) unless
  // both are recurrent with the same state shape.
  bool copy_state_from(const LoadedModel& other);

  LoadedModel(LoadedModel&&) noexcept;
  LoadedModel& operator=(LoadedModel&&) noexcept;
  ~LoadedModel();

 private:
  struct Runtime;
  LoadedModel();

  std::optional<deployment::DeploymentContract> contract_;
  std::unique_ptr<Runtime> runtime_;  // session, buffers and state tensors
  std::string actions_output_name_;
  deployment::DeploymentIdentity identity_;
  std::array<std::uint8_t, 32> sha256_raw_{};
};

// Whether "deployment-contract.json" exists beside the model file.
bool has_contract_beside(const std::filesystem::path& model_path);

// `io_contract`, then one step on `probe` whose recurrent state is undone.
PolicyResult<LoadedModel> load_model(const std::filesystem::path& path, const Observation& probe);

// Whether the model at `path` opens; the model is dropped again. Runs guarded.
PolicyResult<void> check_model_loads(const std::filesystem::path& path);

// Whether the model at `path` opens and runs one step on zeros. Runs guarded.
PolicyResult<void> validate_policy_file(const std::filesystem::path& path);

}  // namespace zorl_control::policy
