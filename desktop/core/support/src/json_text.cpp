#include "corvane/json_text.hpp"

#include <set>
#include <vector>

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

std::optional<nlohmann::json> json_object_without_repeats(std::string_view text,
                                                          bool in_every_object) {
  bool repeated = false;
  // The member names seen so far, one set for each object still open.
  std::vector<std::set<std::string>> open;
  const auto note_keys = [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    if (event == Event::object_start) open.emplace_back();
    if (event == Event::object_end && !open.empty()) open.pop_back();
    const bool counted = open.size() == 1 || (in_every_object && !open.empty());
    if (event == Event::key && counted && !open.back().insert(parsed.get<std::string>()).second)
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
