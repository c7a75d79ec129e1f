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

std::optional<nlohmann::json> json_without_repeats(
    std::string_view text, const std::function<bool(std::span<const JsonStep> path)>& counted) {
  // One frame for each object or array still open: where it sits, and what
  // has been seen in it so far.
  struct Open {
    bool object;
    std::set<std::string> names;
    std::string last_name;
    std::size_t elements = 0;
  };
  std::vector<Open> open;
  std::vector<JsonStep> path;
  bool repeated = false;
  const auto element_done = [&] {
    if (!open.empty() && !open.back().object) ++open.back().elements;
  };
  const auto note = [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    switch (event) {
      case Event::object_start:
      case Event::array_start:
        if (!open.empty()) {
          path.push_back(open.back().object ? JsonStep{open.back().last_name, 0}
                                            : JsonStep{std::nullopt, open.back().elements});
        }
        open.push_back({event == Event::object_start, {}, {}, 0});
        break;
      case Event::object_end:
      case Event::array_end:
        if (!open.empty()) open.pop_back();
        if (!path.empty() && !open.empty()) path.pop_back();
        element_done();
        break;
      case Event::key:
        open.back().last_name = parsed.get<std::string>();
        if (!open.back().names.insert(open.back().last_name).second && counted(path))
          repeated = true;
        break;
      case Event::value:
        element_done();
        break;
    }
    return true;
  };
  auto value = nlohmann::json::parse(text.begin(), text.end(), note, false);
  if (value.is_discarded() || repeated) return std::nullopt;
  return value;
}

std::optional<nlohmann::json> json_object_without_repeats(std::string_view text,
                                                          bool in_every_object) {
  auto value = json_without_repeats(
      text, [&](std::span<const JsonStep> path) { return in_every_object || path.empty(); });
  if (!value || !value->is_object()) return std::nullopt;
  return value;
}

Result<std::string> json_text(const nlohmann::ordered_json& value) {
  return write(value);
}
Result<std::string> json_text(const nlohmann::json& value) {
  return write(value);
}

}  // namespace corvane
