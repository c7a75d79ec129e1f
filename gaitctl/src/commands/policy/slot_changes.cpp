/*
 * Compares what the robot reports for its policy slots with a wanted model. slots_to_change picks
 * the slots that still need a change, and check_slots turns a report into settled, pending or not
 * taken. Both find a slot by name and share slot_holds_model as the test of agreement, so they
 * cannot disagree about what holding a model means.
 */
#include <gaitctl/commands/policy/slot_changes.hpp>
#include <gaitd_params/none_value.hpp>

#include <fmt/format.h>

namespace gaitctl::policy {

namespace {

const rpc::PolicySlot* reported(const std::vector<rpc::PolicySlot>& slots, SlotId slot) {
  for (const rpc::PolicySlot& entry : slots) {
    if (entry.slot == slot.name()) return &entry;
  }
  return nullptr;
}

}  // namespace

bool slot_holds_model(const rpc::PolicySlot& slot, std::optional<std::string_view> model) {
  // No model asks for the slot's default, which holds when nothing overrides it. A none value asks
  // for an override without a path.
  if (!model) return !slot.overridden;
  if (gaitd_params::is_none_value(*model)) return !slot.path && slot.overridden;
  return slot.path && *slot.path == *model;
}

std::vector<SlotId> slots_to_change(std::span<const SlotId> wanted,
                                    const std::vector<rpc::PolicySlot>& slots,
                                    std::optional<std::string_view> model) {
  std::vector<SlotId> change;
  for (SlotId slot : wanted) {
    const rpc::PolicySlot* entry = reported(slots, slot);
    if (!entry || entry->error || !slot_holds_model(*entry, model)) change.push_back(slot);
  }
  return change;
}

SlotVerdict check_slots(const rpc::PoliciesResult& policies, std::span<const SlotId> wanted,
                        std::optional<std::string_view> model) {
  if (policies.change_error) return NotTaken{*policies.change_error};
  for (SlotId slot : wanted) {
    const rpc::PolicySlot* entry = reported(policies.slots, slot);
    if (!entry) return NotTaken{fmt::format("{} is not a slot this robot reports", slot)};
    if (entry->error) return NotTaken{*entry->error};
    // The first wanted slot that falls short decides the verdict.
    if (!slot_holds_model(*entry, model)) return Pending{};
  }
  return Settled{};
}

}  // namespace gaitctl::policy
