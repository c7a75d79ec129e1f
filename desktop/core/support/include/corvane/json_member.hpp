#pragma once
// Reading a member of a JSON value that may be anything: a value that is no
// object, or has no such member, has nothing there.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

const nlohmann::json* json_member(const nlohmann::json& object, std::string_view name);
// The member when it is a string.
std::optional<std::string> string_member(const nlohmann::json& object, std::string_view name);

}  // namespace corvane
