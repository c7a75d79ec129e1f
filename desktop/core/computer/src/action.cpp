#include "corvane/computer/action.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "corvane/printer_lan/validation.hpp"

namespace corvane::computer {
namespace {

// The members of an action in their declared order, which is also the
// order of the array form; each reader fills its member or refuses.
using MemberReader = bool (*)(const nlohmann::json&, Action&);

template <std::string Action::*member>
bool required_text(const nlohmann::json& value, Action& action) {
  if (!value.is_string()) return false;
  action.*member = value.get<std::string>();
  return true;
}

template <std::optional<std::string> Action::*member>
bool optional_text(const nlohmann::json& value, Action& action) {
  if (value.is_null()) return true;
  if (!value.is_string()) return false;
  action.*member = value.get<std::string>();
  return true;
}

template <std::optional<double> Action::*member>
bool optional_number(const nlohmann::json& value, Action& action) {
  if (value.is_null()) return true;
  if (!value.is_number()) return false;
  action.*member = value.get<double>();
  return true;
}

bool optional_keys(const nlohmann::json& value, Action& action) {
  if (value.is_null()) return true;
  if (!value.is_array()) return false;
  std::vector<std::string> keys;
  for (const auto& key : value) {
    if (!key.is_string()) return false;
    keys.push_back(key.get<std::string>());
  }
  action.keys = std::move(keys);
  return true;
}

struct Member {
  std::string_view name;
  MemberReader read;
  bool required;
};

constexpr std::array<Member, 12> action_members{{
    {"type", required_text<&Action::type>, true},
    {"appId", required_text<&Action::app_id>, true},
    {"snapshotId", required_text<&Action::snapshot_id>, true},
    {"elementId", optional_text<&Action::element_id>, false},
    {"x", optional_number<&Action::x>, false},
    {"y", optional_number<&Action::y>, false},
    {"text", optional_text<&Action::text>, false},
    {"keys", optional_keys, false},
    {"dx", optional_number<&Action::dx>, false},
    {"dy", optional_number<&Action::dy>, false},
    {"toX", optional_number<&Action::to_x>, false},
    {"toY", optional_number<&Action::to_y>, false},
}};

Result<Action> read_action_object(const nlohmann::json& value) {
  for (const auto& [name, member] : value.items())
    if (std::ranges::none_of(action_members, [&](const Member& m) { return m.name == name; }))
      return corvane::fail(action_invalid);
  Action action;
  for (const auto& member : action_members) {
    const auto found = value.find(member.name);
    // A required member that is null is as absent as a missing one.
    if (found == value.end() || found->is_null()) {
      if (member.required) return corvane::fail(action_invalid);
      continue;
    }
    if (!member.read(*found, action)) return corvane::fail(action_invalid);
  }
  return action;
}

Result<Action> read_action_array(const nlohmann::json& value) {
  if (value.size() != action_members.size()) return corvane::fail(action_invalid);
  Action action;
  for (std::size_t i = 0; i < action_members.size(); ++i) {
    const auto& member = action_members[i];
    if (value[i].is_null() ? member.required : !member.read(value[i], action))
      return corvane::fail(action_invalid);
  }
  return action;
}

std::optional<Grant> grant_of(const nlohmann::json& id, const nlohmann::json& task_id,
                              const nlohmann::json& expires_at) {
  const auto expiry = printer_lan::whole_number(expires_at);
  if (!id.is_string() || !task_id.is_string() || !expiry) return std::nullopt;
  return Grant{id.get<std::string>(), task_id.get<std::string>(), *expiry};
}

}  // namespace

Result<Action> read_action(const nlohmann::json& value) {
  if (value.is_object()) return read_action_object(value);
  if (value.is_array()) return read_action_array(value);
  return corvane::fail(action_invalid);
}

Result<Grant> read_grant(const nlohmann::json& value) {
  std::optional<Grant> grant;
  if (value.is_object()) {
    const bool exactly_three = value.size() == 3 && value.contains("id") &&
                               value.contains("taskId") && value.contains("expiresAt");
    if (exactly_three) grant = grant_of(value.at("id"), value.at("taskId"), value.at("expiresAt"));
  } else if (value.is_array() && value.size() == 3) {
    grant = grant_of(value[0], value[1], value[2]);
  }
  if (!grant) return corvane::fail(grant_invalid);
  return *grant;
}

}  // namespace corvane::computer
