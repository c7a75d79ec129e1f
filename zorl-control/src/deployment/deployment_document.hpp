#pragma once
// Lookups in a deployment document, where a missing member reads as null.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "json/value.hpp"

namespace zorl_control::deployment::document {

// The value at the end of `path` of member names; null when a name is
// missing or not an object.
const json::Value& at(const json::Value& value, std::initializer_list<std::string_view> path);

// Whether `value` is an object with a member `name`, whatever its value.
bool has_member(const json::Value& value, std::string_view name);

bool is_text(const json::Value& value, std::string_view text);
// A number of any form equal to `expected`.
bool is_number(const json::Value& value, double expected);
// A number written without fraction or exponent, equal to `expected`.
bool is_integer(const json::Value& value, std::uint64_t expected);

// The text after the last "." (the whole text without one); nothing when
// `value` is not a string.
std::optional<std::string_view> last_dotted_part(const json::Value& value);

}  // namespace zorl_control::deployment::document
