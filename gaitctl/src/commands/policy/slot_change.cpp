/*
 * Sends a slot change to gaitd and follows it until the robot shows the result. The slots are read
 * before the request so that the report can tell changed ones from those already as wanted.
 * Acceptance is not completion: the slots are then polled until they settle, one is reported as
 * not taken, a call fails or the wait runs out.
 */
#include <gaitctl/commands/policy/slot_change.hpp>
#include <gaitctl/commands/shared/refusal.hpp>
#include <gaitctl/commands/shared/report_text.hpp>
#include <gaitctl/commands/shared/session.hpp>
#include <gaitd_params/none_value.hpp>
#include <rpc/robot_results.hpp>

#include <fmt/format.h>

#include <chrono>

namespace gaitctl::policy {

namespace {

constexpr std::uint64_t kWaitSeconds = 20;
// With a 20 second limit, this allows about 80 polls at most.
constexpr auto kPollEvery = std::chrono::milliseconds(250);

const rpc::Method kPolicies = rpc::Method::of<rpc::MethodId::robot_policies>();

ToolResult<rpc::PoliciesResult> policies(DaemonClient& gaitd) {
  return commands::call_as<rpc::PoliciesResult>(gaitd, kPolicies);
}

// Returns the reply in which the wanted slots had settled, so the caller can print it without
// asking again. A failed query ends the wait at once.
ToolResult<rpc::PoliciesResult> wait_until_shown(DaemonClient& gaitd, const SlotChange& change,
                                                 const commands::Pacing& pacing) {
  const zorl::Instant deadline = pacing.deadline_after(kWaitSeconds);
  for (;;) {
    auto now_running = policies(gaitd);
    if (!now_running) return now_running;
    const SlotVerdict verdict = check_slots(*now_running, change.wanted, change.model);
    if (std::holds_alternative<Settled>(verdict)) return now_running;
    if (const auto* failed = std::get_if<NotTaken>(&verdict)) {
      return std::unexpected(ToolError{
          fmt::format("the robot kept the policy it was running: {}\nconfig still names the file "
                      "— `gaitctl policy reset` to undo",
                      failed->reason),
          kLocalFailure});
    }
    // Checked after the verdict, so the slots are looked at once more even if the deadline passed
    // during the pause.
    if (pacing.clock.now() >= deadline) {
      return std::unexpected(
          ToolError{fmt::format("the robot accepted the change but had not made it after {}s — "
                                "`gaitctl policy list` will say whether it has since",
                                kWaitSeconds),
                    kLocalFailure});
    }
    pacing.pause(kPollEvery);
  }
}

std::string report(const SlotChange& change, const std::vector<SlotId>& changed,
                   const std::filesystem::path& file) {
  std::string out;
  for (SlotId slot : changed) {
    // No model means a reset, while a "none" model means the slot is switched off on purpose.
    if (!change.model) {
      out += fmt::format("{} is back to this robot's own policy\n", slot);
    } else if (gaitd_params::is_none_value(*change.model)) {
      out += fmt::format("{} is switched off\n", slot);
    } else {
      out += fmt::format("{} is now running {}\n", slot, *change.model);
    }
  }
  // The subtraction is unsigned and relies on `changed` being drawn from `wanted`. Three wanted
  // slots with one changed print "the other 2 slots".
  if (const std::size_t unchanged = change.wanted.size() - changed.size(); unchanged > 0) {
    out += fmt::format("(the other {} {} needed nothing)\n", unchanged,
                       unchanged == 1 ? "slot" : "slots");
  }
  if (change.model) {
    // Names the first changed slot in the undo hint; if nothing changed, the hint is the bare
    // reset command.
    out += fmt::format("(kept in {}; `gaitctl policy reset{}` undoes it)\n", file.string(),
                       changed.empty() ? std::string() : fmt::format(" {}", changed.front()));
  }
  return out;
}

}  // namespace

ToolResult<SlotId> parse_slot(std::string_view text) {
  if (auto slot = SlotId::from_name(text)) return *slot;
  return std::unexpected(ToolError{
      fmt::format("no policy slot named {}; expected one of {}", text, SlotId::names_text()),
      kUsage});
}

ToolResult<void> change_slots(DaemonClient& gaitd, const SlotChange& change,
                              const std::filesystem::path& file, bool json,
                              const commands::Pacing& pacing) {
  auto before = policies(gaitd);
  if (!before) return std::unexpected(std::move(before.error()));
  // Must be worked out from the state before the request, since afterwards the wanted slots may
  // already match.
  const std::vector<SlotId> changed = slots_to_change(change.wanted, before->slots, change.model);

  rpc::LoadPolicyParams params;
  params.path = change.model;
  // Without `every_slot` only the first wanted slot is sent, so `wanted` must not be empty.
  // Leaving the field unset addresses all slots.
  if (!change.every_slot) params.slot = std::string(change.wanted.front().name());
  auto answer = commands::call_as<rpc::IntentResult>(
      gaitd, rpc::Method::of<rpc::MethodId::robot_load_policy>(std::move(params)));
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (!answer->accepted) {
    return std::unexpected(
        commands::refusal(answer->reason, "the robot refused, without saying why"));
  }
  // An accepted answer that carries a reason is final: its text is printed and there is no
  // waiting. JSON mode prints the current slots instead of the reason.
  if (answer->reason) {
    if (!json) {
      commands::print_out(*answer->reason + "\n");
      return {};
    }
    auto after = commands::call_value(gaitd, kPolicies);
    if (!after) return std::unexpected(std::move(after.error()));
    commands::print_json_line(*after);
    return {};
  }

  auto shown = wait_until_shown(gaitd, change, pacing);
  if (!shown) return std::unexpected(std::move(shown.error()));
  commands::print_out(json ? shown->to_json_text() + "\n" : report(change, changed, file));
  return {};
}

}  // namespace gaitctl::policy
