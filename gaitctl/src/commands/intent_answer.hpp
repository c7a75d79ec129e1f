#pragma once
// gaitd's accepted-or-refused answer (`robot.loadPolicy`,
// `robot.reloadPolicies`) as the policy commands read it: `accepted` is
// required, `reason` optional. Refusals name it as gaitd's record.
//
// Plain data; any thread.
#include <rpc/field_list.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace gaitctl::commands {

struct IntentAnswer {
  bool accepted = false;
  std::optional<std::string> reason;

  static constexpr std::string_view expecting = "struct IntentResult";
  static constexpr records::Unknown unknown = rpc::kOpen;
  static constexpr records::ShortArray short_array = records::ShortArray::first_missing_position;
  static constexpr auto members() {
    return std::tuple{rpc::field("accepted", &IntentAnswer::accepted, rpc::Missing::refused),
                      rpc::field("reason", &IntentAnswer::reason)};
  }
  bool operator==(const IntentAnswer&) const = default;
};

}  // namespace gaitctl::commands
