#include "testing/bare_policy_run.hpp"

#include <onnxruntime_cxx_api.h>

#include "zorl_control/policy/ort_session.hpp"

namespace testing {

struct BarePolicyRun::Runtime {
  Ort::Session session{nullptr};
  Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeDefault);
  Ort::RunOptions options;
  std::array<float, 61> observation{};
  std::array<float, 14> actions{};
  std::vector<float> h, c, h_next, c_next;
  std::vector<Ort::Value> feeds;
  std::vector<Ort::Value> fetches;
};

BarePolicyRun::BarePolicyRun() = default;
BarePolicyRun::BarePolicyRun(BarePolicyRun&&) noexcept = default;
BarePolicyRun& BarePolicyRun::operator=(BarePolicyRun&&) noexcept = default;
BarePolicyRun::~BarePolicyRun() = default;

zorl::Result<BarePolicyRun> BarePolicyRun::open(const std::filesystem::path& model,
                                                std::vector<std::int64_t> state) {
  BarePolicyRun bare;
  bare.runtime_ = std::make_unique<Runtime>();
  Runtime& rt = *bare.runtime_;
  try {
    rt.session = Ort::Session(zorl_control::policy::ort_env(), model.c_str(),
                              zorl_control::policy::small_model_session_options());
    const std::array<std::int64_t, 2> obs_dims = {1, 61};
    const std::array<std::int64_t, 2> actions_dims = {1, 14};
    auto over = [&](float* data, std::size_t n, const std::int64_t* dims, std::size_t rank) {
      return Ort::Value::CreateTensor<float>(rt.memory, data, n, dims, rank);
    };
    rt.feeds.push_back(over(rt.observation.data(), 61, obs_dims.data(), 2));
    rt.fetches.push_back(over(rt.actions.data(), 14, actions_dims.data(), 2));
    if (!state.empty()) {
      const auto n = static_cast<std::size_t>(state[0] * state[2]);
      for (auto* buffer : {&rt.h, &rt.c, &rt.h_next, &rt.c_next}) buffer->assign(n, 0.0f);
      rt.feeds.push_back(over(rt.h.data(), n, state.data(), 3));
      rt.feeds.push_back(over(rt.c.data(), n, state.data(), 3));
      rt.fetches.push_back(over(rt.h_next.data(), n, state.data(), 3));
      rt.fetches.push_back(over(rt.c_next.data(), n, state.data(), 3));
    }
  } catch (const Ort::Exception& e) {
    return zorl::fail(e.what());
  }
  return bare;
}

bool BarePolicyRun::run() {
  static constexpr std::array<const char*, 3> inputs = {"obs", "h_in", "c_in"};
  static constexpr std::array<const char*, 3> outputs = {"actions", "h_out", "c_out"};
  Runtime& rt = *runtime_;
  try {
    rt.session.Run(rt.options, inputs.data(), rt.feeds.data(), rt.feeds.size(), outputs.data(),
                   rt.fetches.data(), rt.fetches.size());
  } catch (const Ort::Exception&) {
    return false;
  }
  return true;
}

std::array<float, 61>& BarePolicyRun::observation() {
  return runtime_->observation;
}

const std::array<float, 14>& BarePolicyRun::actions() const {
  return runtime_->actions;
}

}  // namespace testing
