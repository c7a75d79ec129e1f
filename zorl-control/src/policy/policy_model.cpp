#include "zorl_control/policy/policy_model.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <onnxruntime_cxx_api.h>

#include "zorl_control/deployment/deployment_digest.hpp"
#include "zorl_control/deployment/deployment_model_dir.hpp"
#include "zorl_control/policy/ort_session.hpp"

namespace zorl_control::policy {

namespace {

using Dims = std::vector<std::int64_t>;

// A feed-forward model uses the first name of each.
constexpr std::array<const char*, 3> kInputNames = {"obs", "h_in", "c_in"};
constexpr std::array<const char*, 3> kOutputNames = {"actions", "h_out", "c_out"};

std::string element_type_text(ONNXTensorElementDataType type) {
  switch (type) {
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT:
      return "float32";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE:
      return "float64";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16:
      return "float16";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_BFLOAT16:
      return "bfloat16";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT8:
      return "int8";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT16:
      return "int16";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32:
      return "int32";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64:
      return "int64";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8:
      return "uint8";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT16:
      return "uint16";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT32:
      return "uint32";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT64:
      return "uint64";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_BOOL:
      return "bool";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_STRING:
      return "string";
    default:
      return fmt::format("element type {}", static_cast<int>(type));
  }
}

std::string value_type_text(ONNXType type) {
  switch (type) {
    case ONNX_TYPE_SEQUENCE:
      return "sequence";
    case ONNX_TYPE_MAP:
      return "map";
    case ONNX_TYPE_OPAQUE:
      return "opaque";
    case ONNX_TYPE_SPARSETENSOR:
      return "sparse tensor";
    case ONNX_TYPE_OPTIONAL:
      return "optional";
    default:
      return "unknown value type";
  }
}

std::string dims_text(std::span<const std::int64_t> dims) {
  return fmt::format("[{}]", fmt::join(dims, ", "));
}

std::string names_text(const std::vector<std::string>& names) {
  std::vector<std::string> quoted;
  for (const auto& name : names) quoted.push_back("\"" + name + "\"");
  return fmt::format("[{}]", fmt::join(quoted, ", "));
}

// The declared side of a session, read once while checking the interface.
struct Declared {
  std::vector<std::string> names;
  std::vector<Ort::TypeInfo> types;
};

Declared declared_inputs(const Ort::Session& session) {
  Ort::AllocatorWithDefaultOptions allocator;
  Declared declared;
  for (std::size_t i = 0; i < session.GetInputCount(); ++i) {
    declared.names.emplace_back(session.GetInputNameAllocated(i, allocator).get());
    declared.types.push_back(session.GetInputTypeInfo(i));
  }
  return declared;
}

Declared declared_outputs(const Ort::Session& session) {
  Ort::AllocatorWithDefaultOptions allocator;
  Declared declared;
  for (std::size_t i = 0; i < session.GetOutputCount(); ++i) {
    declared.names.emplace_back(session.GetOutputNameAllocated(i, allocator).get());
    declared.types.push_back(session.GetOutputTypeInfo(i));
  }
  return declared;
}

// Checks the interface tensors of one opened session.
class InterfaceCheck {
 public:
  explicit InterfaceCheck(std::string path) : path_(std::move(path)) {}

  // The dimensions of float tensor `name` of `side`.
  PolicyResult<Dims> float_tensor(const Declared& side, const std::string& name) const {
    auto found = std::find(side.names.begin(), side.names.end(), name);
    if (found == side.names.end()) return mismatch("tensor names", names_text(side.names), name);
    const Ort::TypeInfo& type = side.types[static_cast<std::size_t>(found - side.names.begin())];
    if (type.GetONNXType() != ONNX_TYPE_TENSOR) {
      return mismatch("tensor type", name + ": " + value_type_text(type.GetONNXType()), "float32");
    }
    auto tensor = type.GetTensorTypeAndShapeInfo();
    if (tensor.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) {
      return mismatch("tensor type", name + ": " + element_type_text(tensor.GetElementType()),
                      "float32");
    }
    return tensor.GetShape();
  }

  // [1 or dynamic, width]
  PolicyResult<void> row(const Declared& side, const std::string& name, std::int64_t width) const {
    auto dims = float_tensor(side, name);
    if (!dims) return std::unexpected(dims.error());
    if (dims->size() != 2 || ((*dims)[0] != 1 && (*dims)[0] != -1) || (*dims)[1] != width) {
      return mismatch("tensor shape", name + ": " + dims_text(*dims),
                      fmt::format("[1 or dynamic, {}]", width));
    }
    return {};
  }

  // [layers >= 1, 1 or dynamic, hidden >= 1], kept with the batch set to 1.
  PolicyResult<StateShape> state(const Declared& side, const std::string& name) const {
    auto dims = float_tensor(side, name);
    if (!dims) return std::unexpected(dims.error());
    if (dims->size() != 3 || (*dims)[0] < 1 || ((*dims)[1] != 1 && (*dims)[1] != -1) ||
        (*dims)[2] < 1) {
      return mismatch("LSTM state shape", name + ": " + dims_text(*dims),
                      "[positive layers, 1 or dynamic batch, positive hidden size]");
    }
    return StateShape{(*dims)[0], 1, (*dims)[2]};
  }

  std::unexpected<PolicyLoadError> mismatch(std::string what, std::string got,
                                            std::string expected) const {
    return std::unexpected(PolicyLoadError(
        PolicyLoadError::Mismatch{path_, std::move(what), std::move(got), std::move(expected)}));
  }

 private:
  std::string path_;
};

bool all_finite(std::span<const float> values) {
  return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

}  // namespace

struct LoadedModel::Runtime {
  Ort::Session session{nullptr};
  Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeDefault);
  Observation observation{};
  std::optional<StateShape> shape;
  std::vector<float> h;
  std::vector<float> c;
  // The run's inputs in kInputNames order: the observation tensor is made
  // anew each step over `observation`; the state tensors lie over `h` and `c`
  // for good, and steps write into the vectors.
  std::array<Ort::Value, 3> feeds{Ort::Value{nullptr}, Ort::Value{nullptr}, Ort::Value{nullptr}};
};

LoadedModel::LoadedModel() = default;
LoadedModel::LoadedModel(LoadedModel&&) noexcept = default;
LoadedModel& LoadedModel::operator=(LoadedModel&&) noexcept = default;
LoadedModel::~LoadedModel() = default;

PolicyResult<LoadedModel> LoadedModel::io_contract(const std::filesystem::path& path) {
  const std::string shown = path.string();
  auto bytes = deployment::read_whole_file(path);
  if (!bytes)
    return std::unexpected(PolicyLoadError(PolicyLoadError::Read{shown, bytes.error().text}));

  LoadedModel model;
  model.sha256_raw_ = deployment::sha256_digest(*bytes);
  model.identity_.path = path;
  model.identity_.sha256 = deployment::hex_digest(model.sha256_raw_);

  if (has_contract_beside(path)) {
    auto contract = deployment::load_model_dir(path);
    if (!contract) return inference_failure(contract.error().text);
    model.identity_.task = contract->task;
    model.identity_.runtime_execution_profile = contract->runtime_profile;
    model.contract_ = std::move(*contract);
  }

  // Opening a model without the library would call through a null API.
  if (auto runtime = check_runtime(); !runtime) return std::unexpected(runtime.error());
  model.runtime_ = std::make_unique<Runtime>();
  Runtime& rt = *model.runtime_;
  auto load_failure = [&](const Ort::Exception& e) {
    return std::unexpected(PolicyLoadError(PolicyLoadError::Load{shown, e.what()}));
  };
  try {
    rt.session = Ort::Session(ort_env(), bytes->data(), bytes->size(),
                              small_model_session_options());
  } catch (const Ort::Exception& e) {
    return load_failure(e);
  }

  const InterfaceCheck check(shown);
  std::optional<StateShape> shape;
  try {
    const Declared inputs = declared_inputs(rt.session);
    const Declared outputs = declared_outputs(rt.session);
    if (auto obs = check.row(inputs, "obs", OBSERVATION_COUNT); !obs)
      return std::unexpected(obs.error());
    const std::size_t n_in = inputs.names.size(), n_out = outputs.names.size();
    if (n_in != n_out || (n_in != 1 && n_in != 3)) {
      return check.mismatch("input/output contract", fmt::format("({}, {}) tensors", n_in, n_out),
                            "obs -> actions, or obs/h_in/c_in -> actions/h_out/c_out");
    }
    if (auto actions = check.row(outputs, "actions", ACTION_COUNT); !actions) {
      return std::unexpected(actions.error());
    }
    if (n_in == 3) {
      std::array<StateShape, 4> shapes;
      const std::array<std::pair<const Declared*, const char*>, 4> states = {
          {{&inputs, "h_in"}, {&inputs, "c_in"}, {&outputs, "h_out"}, {&outputs, "c_out"}}};
      for (std::size_t i = 0; i < states.size(); ++i) {
        auto kept = check.state(*states[i].first, states[i].second);
        if (!kept) return std::unexpected(kept.error());
        shapes[i] = *kept;
      }
      if (std::any_of(shapes.begin(), shapes.end(),
                      [&](const StateShape& s) { return s != shapes[0]; })) {
        std::vector<std::string> listed;
        for (const auto& s : shapes) listed.push_back(dims_text(s));
        return check.mismatch("LSTM state shapes", fmt::format("[{}]", fmt::join(listed, ", ")),
                              "matching h/c input and output shapes");
      }
      std::int64_t elements = 0;
      if (__builtin_mul_overflow(shapes[0][0], shapes[0][2], &elements) ||
          elements > MAX_STATE_ELEMENTS) {
        return check.mismatch("LSTM state size", dims_text(shapes[0]),
                              fmt::format("at most {} elements per state", MAX_STATE_ELEMENTS));
      }
      shape = shapes[0];
    }
  } catch (const Ort::Exception& e) {
    return load_failure(e);
  }
  model.actions_output_name_ = "actions";

  if (shape) {
    const auto elements = static_cast<std::size_t>((*shape)[0] * (*shape)[2]);
    rt.shape = shape;
    rt.h.assign(elements, 0.0f);
    rt.c.assign(elements, 0.0f);
    try {
      rt.feeds[1] =
          Ort::Value::CreateTensor<float>(rt.memory, rt.h.data(), elements, shape->data(), 3);
      rt.feeds[2] =
          Ort::Value::CreateTensor<float>(rt.memory, rt.c.data(), elements, shape->data(), 3);
    } catch (const Ort::Exception& e) {
      return load_failure(e);
    }
  }
  return model;
}

PolicyResult<Actions> LoadedModel::step(const Observation& observation) {
  auto failed = [&](std::string_view detail) {
    return inference_failure(fmt::format("{}: {}", identity_.path.string(), detail));
  };
  if (!all_finite(observation)) return failed("non-finite observation");
  Runtime& rt = *runtime_;
  rt.observation = observation;

  const std::array<std::int64_t, 2> obs_shape = {1, static_cast<std::int64_t>(OBSERVATION_COUNT)};
  try {
    rt.feeds[0] =
        Ort::Value::CreateTensor<float>(rt.memory, rt.observation.data(), rt.observation.size(),
                                        obs_shape.data(), obs_shape.size());
  } catch (const Ort::Exception& e) {
    return failed(fmt::format("building input: {}", e.what()));
  }
  const std::size_t count = rt.shape ? 3 : 1;
  std::vector<Ort::Value> results;
  try {
    results = rt.session.Run(Ort::RunOptions{nullptr}, kInputNames.data(), rt.feeds.data(), count,
                             kOutputNames.data(), count);
  } catch (const Ort::Exception& e) {
    return failed(e.what());
  }

  Actions actions;
  try {
    auto info = results[0].GetTensorTypeAndShapeInfo();
    if (info.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) {
      return failed("actions are " + element_type_text(info.GetElementType()) + ", not float32");
    }
    std::span<const float> values(results[0].GetTensorData<float>(), info.GetElementCount());
    if (values.size() != ACTION_COUNT || !all_finite(values))
      return failed("expected 14 finite actions");
    std::copy(values.begin(), values.end(), actions.begin());

    if (rt.shape) {
      const Dims want(rt.shape->begin(), rt.shape->end());
      std::array<std::span<const float>, 2> next;
      for (std::size_t i = 0; i < next.size(); ++i) {
        auto state = results[i + 1].GetTensorTypeAndShapeInfo();
        bool usable = state.GetElementType() == ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT &&
                      state.GetShape() == want;
        if (usable) next[i] = {results[i + 1].GetTensorData<float>(), state.GetElementCount()};
        if (!usable || !all_finite(next[i])) {
          return failed("invalid LSTM output state shape or non-finite state");
        }
      }
      std::copy(next[0].begin(), next[0].end(), rt.h.begin());
      std::copy(next[1].begin(), next[1].end(), rt.c.begin());
    }
  } catch (const Ort::Exception& e) {
    return failed(e.what());
  }
  return actions;
}

void LoadedModel::reset_state() {
  std::fill(runtime_->h.begin(), runtime_->h.end(), 0.0f);
  std::fill(runtime_->c.begin(), runtime_->c.end(), 0.0f);
}

std::optional<StateShape> LoadedModel::state_shape() const {
  return runtime_->shape;
}
std::span<const float> LoadedModel::h_state() const {
  return runtime_->h;
}
std::span<const float> LoadedModel::c_state() const {
  return runtime_->c;
}

bool LoadedModel::copy_state_from(const LoadedModel& other) {
  if (!runtime_->shape || runtime_->shape != other.runtime_->shape) return false;
  runtime_->h = other.runtime_->h;
  runtime_->c = other.runtime_->c;
  return true;
}

bool has_contract_beside(const std::filesystem::path& model_path) {
  struct stat info;
  return ::stat((model_path.parent_path() / "deployment-contract.json").c_str(), &info) == 0;
}

PolicyResult<LoadedModel> load_model(const std::filesystem::path& path, const Observation& probe) {
  auto model = LoadedModel::io_contract(path);
  if (!model) return model;
  // The probe doubles as the warm-up run.
  if (auto stepped = model->step(probe); !stepped) return std::unexpected(stepped.error());
  model->reset_state();
  return model;
}

PolicyResult<void> check_model_loads(const std::filesystem::path& path) {
  return guard_panics([&]() -> PolicyResult<void> {
    if (auto runtime = check_runtime(); !runtime) return runtime;
    auto model = LoadedModel::io_contract(path);
    if (!model) return std::unexpected(model.error());
    return {};
  });
}

PolicyResult<void> validate_policy_file(const std::filesystem::path& path) {
  return guard_panics([&]() -> PolicyResult<void> {
    if (auto runtime = check_runtime(); !runtime) return runtime;
    auto model = LoadedModel::io_contract(path);
    if (!model) return std::unexpected(model.error());
    if (auto stepped = model->step(Observation{}); !stepped)
      return std::unexpected(stepped.error());
    return {};
  });
}

}  // namespace zorl_control::policy
