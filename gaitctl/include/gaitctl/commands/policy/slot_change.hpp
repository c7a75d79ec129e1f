#pragma once
// One slot change as `policy load` and `policy reset` make it: ask gaitd
// with `robot.loadPolicy`, then watch `robot.policies` every 250 ms, for at
// most 20 s, until every wanted slot holds the model, and report per slot.
// gaitd writes its parameter file itself; `file` is only named in the
// closing line of a load.
//
// Main thread of the command; blocks on gaitd and in the pauses. Failures:
// a refusal (its reason, or "the robot refused, without saying why"; status
// 5); "the robot kept the policy it was running: <why>\nconfig still names
// the file — `gaitctl policy reset` to undo" (status 1); "the robot accepted
// the change but had not made it after 20s — `gaitctl policy list` will say
// whether it has since" (status 1); and those of the calls, unchanged.
#include <gaitctl/commands/policy/slot_changes.hpp>
#include <gaitctl/commands/shared/pacing.hpp>
#include <gaitctl/daemon_client.hpp>
#include <gaitctl/tool_error.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace gaitctl::policy {

struct SlotChange {
  std::vector<SlotId> wanted{};
  bool every_slot = false;             // a reset without a slot
  std::optional<std::string> model{};  // none for a reset
};

ToolResult<void> change_slots(DaemonClient& gaitd, const SlotChange& change,
                              const std::filesystem::path& file, bool json,
                              const commands::Pacing& pacing);

// The slot named exactly so, or "no policy slot named <text>; expected one
// of walk, stand, …", status 2.
ToolResult<SlotId> parse_slot(std::string_view text);

}  // namespace gaitctl::policy
