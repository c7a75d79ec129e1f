#pragma once
// How the program writes JSON: compact, no spaces or line breaks. Typed
// records are `nlohmann::ordered_json` (members in declaration order);
// generic objects built member by member are `nlohmann::json`, whose members
// come out sorted by name in byte order. Text that is not UTF-8 is a failure,
// not an exception.

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "corvane/error.hpp"

namespace corvane {

Result<std::string> json_text(const nlohmann::ordered_json& value);
Result<std::string> json_text(const nlohmann::json& value);

// A record the program reads back strictly: one JSON object, white space
// around it allowed, nothing after it, no member name twice at its top
// level (with `in_every_object`, in any object within it either). Nothing
// for anything else.
std::optional<nlohmann::json> json_object_without_repeats(std::string_view text,
                                                          bool in_every_object = false);

// One step from a JSON value into it: a member by name, or an element by
// position.
struct JsonStep {
  std::optional<std::string> name;
  std::size_t index = 0;
};

// Any one JSON value, white space around it allowed and nothing after it. A
// member name given twice refuses the text only in the objects that
// `counted` picks by their path from the top (the top itself has the empty
// path). Nothing for anything refused.
std::optional<nlohmann::json> json_without_repeats(
    std::string_view text, const std::function<bool(std::span<const JsonStep> path)>& counted);

}  // namespace corvane
