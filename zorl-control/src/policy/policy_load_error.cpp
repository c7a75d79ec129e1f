/*
 * Turns policy failures into text and results. One lambda per error kind renders a
 * PolicyLoadError, and panic_message() reduces a captured exception to its message.
 * check_runtime() reports an ONNX Runtime library that cannot be loaded as an ordinary error.
 */
#include "zorl_control/policy/policy_load_error.hpp"

#include <fmt/format.h>

#include "zorl/overloaded.hpp"
#include "zorl_control/policy/ort_runtime.hpp"

namespace zorl_control::policy {

std::string PolicyLoadError::text() const {
  // std::visit needs a lambda for every kind, so a new kind without one does not compile.
  return std::visit(
      zorl::Overloaded{
          [](const Read& e) { return fmt::format("reading {}: {}", e.path, e.error); },
          [](const Load& e) { return fmt::format("loading {}: {}", e.path, e.error); },
          [](const Mismatch& e) {
            return fmt::format("{}: {} is {}, expected {}", e.path, e.what, e.got, e.expected);
          },
          [](const Inference& e) { return fmt::format("inference failed: {}", e.text); },
          [](const RuntimeUnavailable& e) {
            return fmt::format("ONNX Runtime not loadable ({}): {}", e.library_path, e.text);
          },
          [](const Panicked& e) {
            return fmt::format("ort panicked loading the policy: {}", e.text);
          },
      },
      kind_);
}

// Rethrows the exception to recover its type. A null pointer, a null C string and an unrecognised
// type all fall through to the fixed text at the end.
std::string panic_message(std::exception_ptr failure) {
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (const std::string& text) {
    return text;
  } catch (const char* text) {
    if (text != nullptr) return text;
  } catch (...) {
  }
  return "panicked with no message; see the journal for the backtrace";
}

PolicyResult<void> check_runtime() {
  const auto& loadable = ort_loadable();
  if (!loadable) {
    return std::unexpected(PolicyLoadError(
        PolicyLoadError::RuntimeUnavailable{ort_dylib_path(), loadable.error().text}));
  }
  return {};
}

}  // namespace zorl_control::policy
