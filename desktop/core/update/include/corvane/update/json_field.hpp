#pragma once
// A record's member read into its field when it is of the field's kind: a
// string for text, a boolean for a flag, an unsigned number the field can
// hold for a count. False, with the field left as it was, otherwise.

#include <concepts>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

namespace corvane::update {

inline bool take_field(const nlohmann::json& value, std::string& field) {
  if (!value.is_string()) return false;
  field = value.get<std::string>();
  return true;
}

inline bool take_field(const nlohmann::json& value, bool& field) {
  if (!value.is_boolean()) return false;
  field = value.get<bool>();
  return true;
}

template <std::unsigned_integral Number>
requires(!std::same_as<Number, bool>) bool take_field(const nlohmann::json& value, Number& field) {
  if (!value.is_number_unsigned()) return false;
  const auto number = value.get<std::uint64_t>();
  if (number > std::numeric_limits<Number>::max()) return false;
  field = Number(number);
  return true;
}

}  // namespace corvane::update
