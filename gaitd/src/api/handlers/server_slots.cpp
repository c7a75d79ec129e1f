/*
 * Answers the calls that list, reload and change the policies in the robot's slots. A change is
 * checked first, then recorded in the parameter file, and only then posted as a SlotChange intent
 * for the loop. A yes therefore means the request was accepted, not that the new policy is already
 * running. The listing reads the slot rows and the last change error from shared state, and the
 * same rows let a load request be answered at once when it already holds.
 */
#include "gaitd/api/handlers/server_slots.hpp"

#include "zorl_control/policy/locomotion_modes.hpp"

#include <array>
#include <span>
#include <string>
#include <vector>

#include "gaitd/seam/intents.hpp"
#include "gaitd/seam/shared_state.hpp"
#include "gaitd_params/binding_edit.hpp"
#include "gaitd_params/none_value.hpp"
#include "gaitd_params/slot_id.hpp"
#include "zorl/log.hpp"
#include "zorl_control/policy/policy_model.hpp"

namespace gaitd::slots {

namespace {

using gaitd_params::SlotId;
using zorl_control::policy::PolicySlot;
using zorl_control::policy::SlotChange;

constexpr const char* kDisabled =
    "policies are disabled on this robot; set [policy] enabled = true first";
constexpr const char* kWalkStaysOn =
    "the walking policy cannot be switched off — it is what every other slot falls back to. "
    "`policy reset walk` returns it to this robot's own";

json::Value text_or_null(const std::optional<std::string>& text) {
  return text ? json::Value(*text) : json::Value();
}

json::Value slot_value(const PolicySlot& row) {
  return json::Object{{"error", text_or_null(row.error)},
                      {"origin", text_or_null(row.origin)},
                      {"overridden", row.overridden},
                      {"path", text_or_null(row.path)},
                      {"slot", row.slot}};
}

// Why nothing needs to change, when the running slots already are what was
// asked; none when the loop has work to do.
std::optional<std::string> nothing_to_do(const SharedState& shared, std::optional<SlotId> slot,
                                         const std::optional<std::filesystem::path>& path) {
  // Without published rows there is nothing to compare with, so the change goes to the loop.
  const auto rows = shared.slot_sources.load();
  if (!rows) return std::nullopt;
  if (!slot) {
    // One overridden or failed row is enough to make a full reset necessary.
    for (const PolicySlot& row : *rows) {
      if (!slot_row_matches(std::nullopt, row)) return std::nullopt;
    }
    return std::string("every slot is already this robot's own policy");
  }
  for (const PolicySlot& row : *rows) {
    if (row.slot != slot->name()) continue;
    if (!slot_row_matches(path, row)) return std::nullopt;
    if (!path) return fmt::format("{} is already this robot's own policy", *slot);
    return fmt::format("{} is already running {}", *slot, path->string());
  }
  // A slot with no row cannot be shown to match, so it counts as work to do.
  return std::nullopt;
}

}  // namespace

// A row with an error never matches, so asking again for the same file makes the loop try it once
// more. No requested path stands for the robot's own policy. Paths are compared as text: /a/m and
// /a/./m differ, and the second would be posted as a change.
bool slot_row_matches(const std::optional<std::filesystem::path>& requested,
                      const PolicySlot& row) {
  if (row.error) return false;
  if (!requested) return !row.overridden;
  return row.path && *row.path == requested->string();
}

json::Value policies(const SharedState& shared) {
  json::Object result{
      {"enabled", shared.policies_enabled},
      {"homed", shared.homed.load(std::memory_order_acquire)},
      {"mode", zorl_control::mode::name(shared.locomotion_mode.load(std::memory_order_acquire))},
      {"sitting", shared.sitting.load(std::memory_order_acquire)}};
  // Null and empty text both mean no error, and the key is then left out. "slots" differs: it is
  // always present, as an empty array while no rows are published.
  if (const auto error = shared.change_error.load(); error && !error->empty()) {
    result.insert_or_assign("change_error", *error);
  }
  if (const auto models = shared.models.load(); models && !models->skills.empty()) {
    result.insert_or_assign("skills", json::Array(models->skills.begin(), models->skills.end()));
  }
  json::Array rows;
  if (const auto sources = shared.slot_sources.load()) {
    for (const PolicySlot& row : *sources) rows.push_back(slot_value(row));
  }
  result.insert_or_assign("slots", std::move(rows));
  return result;
}

IntentResult reload_policies(const SharedState& shared, Intents& intents) {
  if (!shared.policies_enabled) return IntentResult::no(kDisabled);
  intents.request_policy_change(SlotChange{SlotChange::Reload{}});
  return IntentResult::yes();
}

IntentResult load_policy(const SharedState& shared, Intents& intents,
                         const rpc::LoadPolicyParams& params) {
  // Slot and path together set a slot, a slot alone resets it, and neither resets them all.
  // Refusing the fourth case here is also what makes *slot valid wherever a path is present below.
  if (params.path && !params.slot) {
    return IntentResult::no("a path needs a slot; omit both to reset every slot to its default");
  }
  std::optional<SlotId> slot;
  if (params.slot) {
    slot = SlotId::from_name(*params.slot);
    if (!slot) {
      return IntentResult::no(fmt::format("no policy slot named {}; expected one of {}",
                                          *params.slot, SlotId::names_text()));
    }
  }
  if (!shared.policies_enabled) return IntentResult::no(kDisabled);

  std::optional<std::filesystem::path> path;
  if (params.path) {
    // Whatever spelling is_none_value() accepts is stored as plain "none", so later text
    // comparisons see one form.
    if (gaitd_params::is_none_value(*params.path)) {
      if (*slot == SlotId::walk) return IntentResult::no(kWalkStaysOn);
      path = "none";
    } else {
      path = *params.path;
      if (!path->is_absolute()) return IntentResult::no(*params.path + " is not an absolute path");
      // The model is tried before anything is written, so a file that does not load leaves both
      // the parameter file and the running slots as they were.
      if (auto loads = zorl_control::policy::check_model_loads(*path); !loads) {
        return IntentResult::no(loads.error().text());
      }
    }
  }

  // walk only fills the array when no slot was named; targets then covers all slots and the array
  // is not used.
  const std::array<SlotId, 1> one{slot.value_or(SlotId::walk)};
  constexpr auto all = SlotId::all();
  const std::span<const SlotId> targets = slot ? std::span<const SlotId>(one) : all;
  // Recording comes before the intent, so a failed write leaves the running slots alone. It also
  // happens when the slots already match, since the file may still say something else.
  const auto recorded = gaitd_params::edit::set_policy_slots(shared.params_path, targets, path);
  if (!recorded) return IntentResult::no(recorded.error().text);

  if (auto message = nothing_to_do(shared, slot, path)) {
    zorl::log::info(zorl::log::daemon_target, "policy load: nothing to do",
                    {{"reason", *message}, {"recorded", *recorded}});
    if (*recorded) {
      *message = fmt::format("{}; {} now says so too", *message, shared.params_path.string());
    }
    return IntentResult::yes_because(std::move(*message));
  }

  // Here an empty path means reset, while "none" is a path like any other and takes the Set
  // branch.
  if (!slot) {
    intents.request_policy_change(SlotChange{SlotChange::ResetAll{}});
  } else if (path) {
    intents.request_policy_change(SlotChange{SlotChange::Set{*slot, *path}});
  } else {
    intents.request_policy_change(SlotChange{SlotChange::Reset{*slot}});
  }
  return IntentResult::yes();
}

}  // namespace gaitd::slots
