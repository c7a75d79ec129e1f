/*
 * Opens an ONNX policy model, checks its tensors and runs it one observation at a time.
 * io_contract() reads the file once, hashes those bytes, opens a session from them and accepts
 * either obs to actions or the LSTM form with h and c state. It then binds tensors to buffers that
 * live as long as the model. step() copies an observation in, runs the session, checks the outputs
 * and finally carries the next state over. The free functions at the end combine these calls:
 * load_model() returns a warmed-up model with zero state, while the two checks discard the model
 * and keep only the verdict.
 */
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
// The order matters: step() reads output 0 as the actions, then h and c. A feed-forward run passes
// a count of 1 and so uses just the first entry.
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
      // A type without a name above is reported by its numeric enum value, so the mismatch message
      // still identifies it.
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

// Quotes each name so that its limits stay visible in a message, for example ["obs", "h_in"].
std::string names_text(const std::vector<std::string>& names) {
  std::vector<std::string> quoted;
  for (const auto& name : names) quoted.push_back("\"" + name + "\"");
  return fmt::format("[{}]", fmt::join(quoted, ", "));
}

// The declared side of a session, read once while checking the interface.
struct Declared {
  // Both vectors run in parallel: types[i] belongs to names[i], and float_tensor() relies on that
  // to get from a name to its type.
  std::vector<std::string> names;
  std::vector<Ort::TypeInfo> types;
};

Declared declared_inputs(const Ort::Session& session) {
  Ort::AllocatorWithDefaultOptions allocator;
  Declared declared;
  for (std::size_t i = 0; i < session.GetInputCount(); ++i) {
    // The allocated name is freed at the end of this statement, so it is copied into a string
    // here.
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
    // Tensors are looked up by name, so a model may declare them in any order. If the name is
    // absent, the error lists all the declared names.
    auto found = std::find(side.names.begin(), side.names.end(), name);
    if (found == side.names.end()) return mismatch("tensor names", names_text(side.names), name);
    const Ort::TypeInfo& type = side.types[static_cast<std::size_t>(found - side.names.begin())];
    // Shape and element type exist only for tensors, so sequences, maps and the like are refused
    // before either is read.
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
    // ONNX Runtime reports a dynamic dimension as -1. With width 14, [1, 14] and [-1, 14] pass,
    // while [2, 14] and [14] are refused. The size test comes first so that the two indexed reads
    // stay in range.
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
    // Only the batch may be dynamic. A dynamic layer count or hidden size is -1 and fails the test
    // below 1, because the state buffers need a size known at load.
    if (dims->size() != 3 || (*dims)[0] < 1 || ((*dims)[1] != 1 && (*dims)[1] != -1) ||
        (*dims)[2] < 1) {
      return mismatch("LSTM state shape", name + ": " + dims_text(*dims),
                      "[positive layers, 1 or dynamic batch, positive hidden size]");
    }
    // For example, a declared [2, -1, 256] is kept as {2, 1, 256}, so later comparisons do not
    // depend on how the batch was declared.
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

// Holds the session together with the memory its tensors point into. It sits behind a unique_ptr,
// so moving a LoadedModel leaves these addresses unchanged and the bound tensors stay valid.
struct LoadedModel::Runtime {
  Ort::Session session{nullptr};
  Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeDefault);
  Ort::RunOptions run_options;
  Observation observation{};
  Actions actions{};
  // Empty for a feed-forward model, in which case the four state vectors below are empty too.
  std::optional<StateShape> shape;
  // These vectors must not be resized or swapped once the tensors are bound, since feeds and
  // fetches keep the raw data pointers.
  std::vector<float> h;
  std::vector<float> c;
  std::vector<float> h_next;
  std::vector<float> c_next;
  // The run's inputs and outputs in kInputNames and kOutputNames order, made
  // once over the buffers above, so a step allocates no tensor: steps copy
  // the observation in, and the next state over the current one.
  std::array<Ort::Value, 3> feeds{Ort::Value{nullptr}, Ort::Value{nullptr}, Ort::Value{nullptr}};
  std::array<Ort::Value, 3> fetches{Ort::Value{nullptr}, Ort::Value{nullptr}, Ort::Value{nullptr}};

  // One count serves inputs and outputs, because io_contract() refuses models where the two
  // differ.
  std::size_t tensor_count() const { return shape ? 3 : 1; }
};

namespace {

// One run's outputs, viewed in place.
struct Produced {
  std::span<const float> actions;
  std::array<std::span<const float>, 2> state;
  // Starts true because the buffers bound at load already have the declared shape; only the second
  // run in step() can clear it.
  bool state_shapes_match = true;
};

// Wraps the caller's memory without copying it, so the values must outlive the tensor, and later
// writes to them are seen by the next run.
Ort::Value tensor_over(const Ort::MemoryInfo& memory, std::span<float> values,
                       std::span<const std::int64_t> dims) {
  return Ort::Value::CreateTensor<float>(memory, values.data(), values.size(), dims.data(),
                                         dims.size());
}

}  // namespace

LoadedModel::LoadedModel() = default;
LoadedModel::LoadedModel(LoadedModel&&) noexcept = default;
LoadedModel& LoadedModel::operator=(LoadedModel&&) noexcept = default;
LoadedModel::~LoadedModel() = default;

// Builds a model that is ready for step() but does not run it. The first failing stage returns its
// error, and the partly built model is destroyed with it.
PolicyResult<LoadedModel> LoadedModel::io_contract(const std::filesystem::path& path) {
  const std::string shown = path.string();
  auto bytes = deployment::read_whole_file(path);
  if (!bytes)
    return std::unexpected(PolicyLoadError(PolicyLoadError::Read{shown, bytes.error().text}));

  LoadedModel model;
  // The hash covers the same bytes that are handed to the session below, so the identity describes
  // the model that runs even if the file on disk is replaced meanwhile.
  model.sha256_raw_ = deployment::sha256_digest(*bytes);
  model.identity_.path = path;
  model.identity_.sha256 = deployment::hex_digest(model.sha256_raw_);

  // The contract is optional: without one, the task and execution profile are not filled in. One
  // that exists but cannot be loaded fails the whole load.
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
    // Accepts (1, 1) and (3, 3). A pair such as (3, 1) is refused, as is any extra tensor, since
    // step() would not supply or fetch it.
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
      // Finding all of these by name, along with obs and actions, accounts for the three tensors
      // on each side.
      for (std::size_t i = 0; i < states.size(); ++i) {
        auto kept = check.state(*states[i].first, states[i].second);
        if (!kept) return std::unexpected(kept.error());
        shapes[i] = *kept;
      }
      // All four shapes must agree because a single shape sizes every buffer and the output state
      // is copied over the input state after each step.
      if (std::any_of(shapes.begin(), shapes.end(),
                      [&](const StateShape& s) { return s != shapes[0]; })) {
        std::vector<std::string> listed;
        for (const auto& s : shapes) listed.push_back(dims_text(s));
        return check.mismatch("LSTM state shapes", fmt::format("[{}]", fmt::join(listed, ", ")),
                              "matching h/c input and output shapes");
      }
      std::int64_t elements = 0;
      // The batch is 1 and can be left out: {2, 1, 256} gives 512 elements. Overflow is tested
      // before the limit, since a wrapped product could look small enough to pass.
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

  // The bound tensors use a batch of 1 even where the model declares it dynamic.
  constexpr std::array<std::int64_t, 2> obs_dims = {1,
                                                    static_cast<std::int64_t>(OBSERVATION_COUNT)};
  constexpr std::array<std::int64_t, 2> actions_dims = {1, static_cast<std::int64_t>(ACTION_COUNT)};
  try {
    rt.run_options = Ort::RunOptions();
    rt.feeds[0] = tensor_over(rt.memory, rt.observation, obs_dims);
    rt.fetches[0] = tensor_over(rt.memory, rt.actions, actions_dims);
    if (shape) {
      // This product cannot overflow; the size check above has already computed it.
      const auto elements = static_cast<std::size_t>((*shape)[0] * (*shape)[2]);
      rt.shape = shape;
      // Sizes the buffers before the tensors below take their data pointers. The zeros are also
      // the initial LSTM state.
      for (auto* buffer : {&rt.h, &rt.c, &rt.h_next, &rt.c_next}) buffer->assign(elements, 0.0f);
      rt.feeds[1] = tensor_over(rt.memory, rt.h, *shape);
      rt.feeds[2] = tensor_over(rt.memory, rt.c, *shape);
      rt.fetches[1] = tensor_over(rt.memory, rt.h_next, *shape);
      rt.fetches[2] = tensor_over(rt.memory, rt.c_next, *shape);
    }
  } catch (const Ort::Exception& e) {
    return load_failure(e);
  }
  return model;
}

// Runs one inference and, for an LSTM model, advances its state. The h and c buffers are written
// last, after every check has passed, so a failed step leaves the state as it was.
PolicyResult<Actions> LoadedModel::step(const Observation& observation) {
  auto failed = [&](std::string_view detail) {
    return inference_failure(fmt::format("{}: {}", identity_.path.string(), detail));
  };
  if (!all_finite(observation)) return failed("non-finite observation");
  Runtime& rt = *runtime_;
  // Copies into the buffer that feeds[0] is bound to, which is how the new observation reaches the
  // run.
  rt.observation = observation;
  const std::size_t count = rt.tensor_count();
  // Views the buffers bound at load, which the usual run fills directly. The views are redirected
  // only if the second run is needed.
  Produced produced{rt.actions, {rt.h_next, rt.c_next}};
  // The outputs made at load take what the model declared. A model whose
  // run-time output differs makes the runtime refuse them; run it again with
  // outputs the runtime sizes, so the checks below can say what is wrong.
  std::vector<Ort::Value> sized;
  try {
    rt.session.Run(rt.run_options, kInputNames.data(), rt.feeds.data(), count, kOutputNames.data(),
                   rt.fetches.data(), count);
  } catch (const Ort::Exception&) {
    // The first exception is not reported. If its cause was something other than the output
    // shapes, this run is expected to fail as well and supply the message. Both runs start from
    // the same inputs, because h and c have not been touched.
    try {
      sized = rt.session.Run(rt.run_options, kInputNames.data(), rt.feeds.data(), count,
                             kOutputNames.data(), count);
    } catch (const Ort::Exception& e) {
      return failed(e.what());
    }
  }
  if (!sized.empty()) {
    try {
      auto info = sized[0].GetTensorTypeAndShapeInfo();
      if (info.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) {
        return failed("actions are " + element_type_text(info.GetElementType()) + ", not float32");
      }
      // This view points into sized, which is declared outside the try block so that it is still
      // alive when the values are copied below.
      produced.actions = {sized[0].GetTensorData<float>(), info.GetElementCount()};
      if (rt.shape) {
        // The state must come back with exactly the kept shape, batch of 1 included; an equal
        // element count in another layout is not accepted.
        const Dims want(rt.shape->begin(), rt.shape->end());
        for (std::size_t i = 0; i < produced.state.size(); ++i) {
          auto state = sized[i + 1].GetTensorTypeAndShapeInfo();
          if (state.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT ||
              state.GetShape() != want) {
            // Recorded rather than returned at once, so wrong or non-finite actions are reported
            // ahead of a bad state.
            produced.state_shapes_match = false;
          } else {
            produced.state[i] = {sized[i + 1].GetTensorData<float>(), state.GetElementCount()};
          }
        }
      }
    } catch (const Ort::Exception& e) {
      return failed(e.what());
    }
  }

  // NaN or infinity in a single action rejects the whole step, so a caller never receives a partly
  // usable set.
  if (produced.actions.size() != ACTION_COUNT || !all_finite(produced.actions))
    return failed("expected 14 finite actions");
  Actions actions;
  std::copy(produced.actions.begin(), produced.actions.end(), actions.begin());
  if (rt.shape) {
    if (!produced.state_shapes_match || !all_finite(produced.state[0]) ||
        !all_finite(produced.state[1])) {
      return failed("invalid LSTM output state shape or non-finite state");
    }
    // Copied rather than swapped: feeds[1] and feeds[2] point at the storage of h and c, and a
    // swap would leave them on the wrong vectors. The sizes match because the shapes were checked.
    std::copy(produced.state[0].begin(), produced.state[0].end(), rt.h.begin());
    std::copy(produced.state[1].begin(), produced.state[1].end(), rt.c.begin());
  }
  return actions;
}

// Zeroes the current state in place, which keeps the bound tensors valid. It does nothing for a
// feed-forward model. The next-state buffers can stay as they are, since they are output buffers
// and not fed to the next run.
void LoadedModel::reset_state() {
  std::fill(runtime_->h.begin(), runtime_->h.end(), 0.0f);
  std::fill(runtime_->c.begin(), runtime_->c.end(), 0.0f);
}

std::optional<StateShape> LoadedModel::state_shape() const {
  return runtime_->shape;
}
// A view of the live buffer, not a snapshot: the next step(), reset_state() or copy_state_from()
// changes what it shows. It is empty for a feed-forward model.
std::span<const float> LoadedModel::h_state() const {
  return runtime_->h;
}
std::span<const float> LoadedModel::c_state() const {
  return runtime_->c;
}

// Returns false and copies nothing if this model has no state or the shapes differ, for example
// {2, 1, 256} against {2, 1, 128}.
bool LoadedModel::copy_state_from(const LoadedModel& other) {
  if (!runtime_->shape || runtime_->shape != other.runtime_->shape) return false;
  // Equal shapes mean equal sizes, so the assignment fits the storage the bound tensors already
  // point to.
  runtime_->h = other.runtime_->h;
  runtime_->c = other.runtime_->c;
  return true;
}

bool has_contract_beside(const std::filesystem::path& model_path) {
  struct stat info;
  // Any stat failure counts as no contract, not just a missing file. For a bare file name the
  // parent path is empty, so the current directory is searched.
  return ::stat((model_path.parent_path() / "deployment-contract.json").c_str(), &info) == 0;
}

PolicyResult<LoadedModel> load_model(const std::filesystem::path& path, const Observation& probe) {
  auto model = LoadedModel::io_contract(path);
  if (!model) return model;
  // The probe doubles as the warm-up run.
  if (auto stepped = model->step(probe); !stepped) return std::unexpected(stepped.error());
  // The probe has advanced the LSTM state, so it is cleared to let the first real step start from
  // zeros.
  model->reset_state();
  return model;
}

// Checks the file, any contract and the tensor interface without running the model, so a model
// that fails only at run time still passes. validate_policy_file() covers that case.
PolicyResult<void> check_model_loads(const std::filesystem::path& path) {
  return guard_panics([&]() -> PolicyResult<void> {
    // io_contract() tests the runtime too, but only after reading the file. Testing it here first
    // means an unavailable library is reported ahead of any problem with the path.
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
    // One step on an all-zero observation also catches failed runs, wrong output sizes and
    // non-finite results, which the declared interface cannot show.
    if (auto stepped = model->step(Observation{}); !stepped)
      return std::unexpected(stepped.error());
    return {};
  });
}

}  // namespace zorl_control::policy
