#pragma once
// How the program writes JSON: compact, no spaces or line breaks. Typed
// records are `nlohmann::ordered_json` (members in declaration order);
// generic objects built member by member are `nlohmann::json`, whose members
// come out sorted by name in byte order. Text that is not UTF-8 is a failure,
// not an exception.

#include <nlohmann/json.hpp>
#include <string>

#include "corvane/error.hpp"

namespace corvane {

Result<std::string> json_text(const nlohmann::ordered_json& value);
Result<std::string> json_text(const nlohmann::json& value);

}  // namespace corvane
