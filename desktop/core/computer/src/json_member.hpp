#pragma once
// Reading a member of a frame or entry that may be anything: a missing
// member, or a value that is no object, reads as null.

#include <nlohmann/json.hpp>

namespace corvane::computer {

inline const nlohmann::json& member_or_null(const nlohmann::json& object, const char* name) {
  static const nlohmann::json null;
  if (!object.is_object()) return null;
  const auto found = object.find(name);
  return found == object.end() ? null : *found;
}

}  // namespace corvane::computer
