#pragma once
// A policy model run straight through the ONNX Runtime: the session made as
// the policy model makes it, "obs" (and "h_in", "c_in") in and "actions"
// (and "h_out", "c_out") out over tensors made once, one RunOptions, and
// nothing else. The reference that the policy model's own step is measured
// against, in tests and benchmarks.
//
// The runtime must be loadable (`zorl_control::policy::ort_loadable`). One
// thread at a time.
#include <array>
#include <filesystem>
#include <memory>
#include <vector>

#include "zorl/error.hpp"

namespace testing {

class BarePolicyRun {
 public:
  // `state` is the recurrent state's [layers, 1, hidden], empty for a
  // feed-forward model.
  static zorl::Result<BarePolicyRun> open(const std::filesystem::path& model,
                                          std::vector<std::int64_t> state = {});

  // One run on the observation buffer; false when the runtime refuses it.
  bool run();

  std::array<float, 61>& observation();
  const std::array<float, 14>& actions() const;

  BarePolicyRun(BarePolicyRun&&) noexcept;
  BarePolicyRun& operator=(BarePolicyRun&&) noexcept;
  ~BarePolicyRun();

 private:
  struct Runtime;
  BarePolicyRun();
  std::unique_ptr<Runtime> runtime_;
};

}  // namespace testing
