#pragma once
// What gaitd answers about its policies as the clients read it: the seven
// slots with what each runs (`robot.policies`) and the one-shot skills
// (`robot.skills`).
//
// Every member but `skills` of `SkillsResult` has a default, so an empty
// object reads as a complete `PoliciesResult` or `PolicySlot`. Undeclared
// members are passed over, except inside a skill (`SkillParams` is closed).
//
// Written back: `PoliciesResult::to_json_text` as gaitd writes it, members
// in declared order, `skills` left out when empty, the three optional
// members when present, every member of a slot with null for an absent one;
// `SkillsResult::to_value` as a generic object (members by name), skills as
// gaitd writes them, `built_in` left out when empty.
//
// Plain data; pure functions; any thread.
#include <json/value.hpp>
#include <rpc/field_list.hpp>
#include <rpc/record_text.hpp>
#include <rpc/robot_params.hpp>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace rpc {

// One slot: the model file it runs (none: the robot's own, or switched off
// when `overridden`), where that file came from, whether the parameter file
// names the slot, and why the named file does not run.
struct PolicySlot {
  std::string slot{};
  std::optional<std::string> path{};
  std::optional<std::string> origin{};
  bool overridden = false;
  std::optional<std::string> error{};

  RPC_REPLY_RECORD(PolicySlot, kOpen);
  static constexpr auto members() {
    using R = PolicySlot;
    return std::tuple{field("slot", &R::slot), field("path", &R::path), field("origin", &R::origin),
                      field("overridden", &R::overridden), field("error", &R::error)};
  }
};

// The reply of `robot.policies`; `change_error` says why the last change did not take.
struct PoliciesResult {
  std::string mode{};
  bool enabled = false;
  std::vector<PolicySlot> slots{};
  std::vector<std::string> skills{};
  std::optional<bool> homed{};
  std::optional<bool> sitting{};
  std::optional<std::string> change_error{};

  RPC_REPLY_RECORD(PoliciesResult, kOpen);
  static constexpr auto members() {
    using R = PoliciesResult;
    return std::tuple{field("mode", &R::mode),
                      field("enabled", &R::enabled),
                      field("slots", &R::slots),
                      field("skills", &R::skills),
                      field("homed", &R::homed),
                      field("sitting", &R::sitting),
                      field("change_error", &R::change_error)};
  }

  std::string to_json_text() const {
    std::string out;
    out.reserve(128);
    const Layout layout{};
    Nest nest(out, layout, '{', '}');
    const auto member = [&](std::string_view name, const auto& value) {
      nest.entry(name);
      write_json(out, value, layout.inner());
    };
    member("mode", mode);
    member("enabled", enabled);
    member("slots", slots);
    if (!skills.empty()) member("skills", skills);
    if (homed) member("homed", *homed);
    if (sitting) member("sitting", *sitting);
    if (change_error) member("change_error", *change_error);
    nest.close();
    return out;
  }
};

// The reply of `robot.skills`: the skills gaitd can run by name, and those
// it drives itself.
struct SkillsResult {
  std::vector<SkillParams> skills{};
  std::vector<std::string> built_in{};

  RPC_REPLY_RECORD(SkillsResult, kOpen);
  static constexpr auto members() {
    return std::tuple{field("skills", &SkillsResult::skills, Missing::refused),
                      field("built_in", &SkillsResult::built_in)};
  }

  json::Value to_value() const {
    json::Array entries;
    entries.reserve(skills.size());
    for (const SkillParams& skill : skills) entries.push_back(rpc::to_value(skill));
    json::Object object{{"skills", std::move(entries)}};
    if (!built_in.empty())
      object.insert_or_assign("built_in", json::Array(built_in.begin(), built_in.end()));
    return object;
  }
};

}  // namespace rpc
