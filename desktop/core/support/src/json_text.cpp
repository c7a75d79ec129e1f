#include "corvane/json_text.hpp"

#include <set>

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

std::optional<nlohmann::json> json_object_without_repeats(std::string_view text) {
  bool repeated = false;
  std::set<std::string> seen;
  const auto note_keys = [&](int depth, nlohmann::json::parse_event_t event,
                             nlohmann::json& parsed) {
    if (depth == 1 && event == nlohmann::json::parse_event_t::key &&
        !seen.insert(parsed.get<std::string>()).second)
      repeated = true;
    return true;
  };
  auto value = nlohmann::json::parse(text.begin(), text.end(), note_keys, false);
  if (value.is_discarded() || !value.is_object() || repeated) return std::nullopt;
  return value;
}

Result<std::string> json_text(const nlohmann::ordered_json& value) {
  return write(value);
}
Result<std::string> json_text(const nlohmann::json& value) {
  return write(value);
}

}  // namespace corvane
