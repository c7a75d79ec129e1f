#include "corvane/json_text.hpp"

namespace corvane {
namespace {

template <class Json>
Result<std::string> write(const Json& value) {
  try {
    return value.dump();
  } catch (const nlohmann::json::exception& error) {
    return fail(error.what());
  }
}

}  // namespace

Result<std::string> json_text(const nlohmann::ordered_json& value) {
  return write(value);
}
Result<std::string> json_text(const nlohmann::json& value) {
  return write(value);
}

}  // namespace corvane
