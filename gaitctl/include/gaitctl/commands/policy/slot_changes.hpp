#pragma once
// Telling when a slot change has shown in gaitd's `robot.policies`: whether
// a slot holds the model asked for, which of the wanted slots a change would
// touch, and the verdict over all of them while the change is awaited.
//
// The model asked for is a path, the switch-off word "none" (any letter
// case), or nothing for a reset to the robot's own policy.
//
// Pure functions; any thread.
#include <gaitd_params/slot_id.hpp>
#include <rpc/policy_results.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace gaitctl::policy {

using gaitd_params::SlotId;

// No model: the slot is not overridden. "none": it runs no path and is
// overridden. A path: the slot runs exactly that path.
bool slot_holds_model(const rpc::PolicySlot& slot, std::optional<std::string_view> model);

// The wanted slots, in order, that gaitd does not report, that report an
// error, or that do not hold the model yet.
std::vector<SlotId> slots_to_change(std::span<const SlotId> wanted,
                                    const std::vector<rpc::PolicySlot>& slots,
                                    std::optional<std::string_view> model);

struct Settled {};
struct Pending {};
// Why the change did not take: gaitd's `change_error`, a slot's error, or
// "<slot> is not a slot this robot reports".
struct NotTaken {
  std::string reason{};
};
using SlotVerdict = std::variant<Settled, Pending, NotTaken>;

SlotVerdict check_slots(const rpc::PoliciesResult& policies, std::span<const SlotId> wanted,
                        std::optional<std::string_view> model);

}  // namespace gaitctl::policy
