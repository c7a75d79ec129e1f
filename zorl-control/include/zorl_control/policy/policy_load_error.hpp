#pragma once
// The error of every policy load and policy step, one display text per
// variant, and the guard that keeps a failure escaping from the runtime
// binding from ending the process. Values only; any thread.
#include <exception>
#include <expected>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace zorl_control::policy {

class PolicyLoadError {
 public:
  // The model file could not be read.
  struct Read {
    std::string path;
    std::string error;
    bool operator==(const Read&) const = default;
  };
  // The runtime refused the model or its state tensors.
  struct Load {
    std::string path;
    std::string error;
    bool operator==(const Load&) const = default;
  };
  // The model does not have the fixed policy interface.
  struct Mismatch {
    std::string path;
    std::string what;
    std::string got;
    std::string expected;
    bool operator==(const Mismatch&) const = default;
  };
  // A failed step, and the text errors of model directories and sets.
  struct Inference {
    std::string text;
    bool operator==(const Inference&) const = default;
  };
  struct RuntimeUnavailable {
    std::string library_path;
    std::string text;
    bool operator==(const RuntimeUnavailable&) const = default;
  };
  // An unexpected failure caught by `guard_panics`.
  struct Panicked {
    std::string text;
    bool operator==(const Panicked&) const = default;
  };
  using Kind = std::variant<Read, Load, Mismatch, Inference, RuntimeUnavailable, Panicked>;

  template <class K>
  requires std::is_constructible_v<Kind, K> PolicyLoadError(K kind)
      : kind_(std::move(kind)) {}  // NOLINT: any one variant converts

  const Kind& kind() const { return kind_; }
  std::string text() const;

  bool operator==(const PolicyLoadError&) const = default;

 private:
  Kind kind_;
};

template <class T>
using PolicyResult = std::expected<T, PolicyLoadError>;

inline std::unexpected<PolicyLoadError> inference_failure(std::string text) {
  return std::unexpected(PolicyLoadError(PolicyLoadError::Inference{std::move(text)}));
}

// The message of a caught failure, or a fixed text when it carries none.
std::string panic_message(std::exception_ptr failure);

// `work()` with anything it throws turned into `Panicked`.
template <class F>
auto guard_panics(F&& work) -> decltype(work()) {
  try {
    return work();
  } catch (...) {
    return std::unexpected(
        PolicyLoadError(PolicyLoadError::Panicked{panic_message(std::current_exception())}));
  }
}

// `RuntimeUnavailable` unless the runtime library is loaded.
PolicyResult<void> check_runtime();

}  // namespace zorl_control::policy
