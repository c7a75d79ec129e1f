#pragma once
// What an "execute" request carries in its `args`: the action the assistant
// planned on an observation, and the single-use grant that lets it run.
// Both are read strictly from a JSON value, as an object or as an array of
// the members in their declared order. A member given twice is refused
// where the frame's text is read, before a value exists. Any thread.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "corvane/error.hpp"

namespace corvane::computer {

inline constexpr const char* action_invalid = "电脑动作无效";
inline constexpr const char* grant_invalid = "电脑操作缺少有效授权";

// One mouse or keyboard action; what each type uses is the dispatch's business.
struct Action {
  std::string type;  // "click", "type", "key", "scroll" or "drag"
  std::string app_id;
  std::string snapshot_id;
  std::optional<std::string> element_id;
  std::optional<double> x;
  std::optional<double> y;
  std::optional<std::string> text;
  std::optional<std::vector<std::string>> keys;
  std::optional<double> dx;
  std::optional<double> dy;
  std::optional<double> to_x;
  std::optional<double> to_y;
};

// A single-use approval for one task, valid until `expires_at` (Unix ms).
struct Grant {
  std::string id;
  std::string task_id;
  std::uint64_t expires_at = 0;
};

// An object of known members only, or an array of exactly twelve values;
// JSON null is an absent member, numbers may be integers or decimals.
// Otherwise `action_invalid`.
Result<Action> read_action(const nlohmann::json& value);

// An object of exactly `id`, `taskId` and `expiresAt` (a whole number, not
// negative), or the array of those three. Otherwise `grant_invalid`.
Result<Grant> read_grant(const nlohmann::json& value);

}  // namespace corvane::computer
