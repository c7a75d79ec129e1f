/*
 * Carries out the list, load and reset commands on policy slots. Each opens a gaitd session first,
 * so an unreachable daemon ends the command before a slot name is parsed or a policy fetched. Load
 * and reset then describe what they want as a slot change and hand it to the shared routine, which
 * sends it and waits for the result. Listing only reads, and goes on without the skills if they
 * cannot be had.
 */
#include <gaitctl/commands/policy/policy_listing.hpp>
#include <gaitctl/commands/policy/policy_slots.hpp>
#include <gaitctl/commands/policy/policy_source.hpp>
#include <gaitctl/commands/policy/slot_change.hpp>
#include <gaitctl/commands/shared/pacing.hpp>
#include <gaitctl/commands/shared/report_text.hpp>
#include <gaitctl/commands/shared/session.hpp>

#include <optional>

namespace gaitctl::commands {

namespace {

// The skills are a part of the listing that may be missing: any failure to
// get them leaves it out.
std::optional<rpc::SkillsResult> skills_if_known(DaemonClient& gaitd) {
  auto skills = call_as<rpc::SkillsResult>(gaitd, rpc::Method::of<rpc::MethodId::robot_skills>());
  if (!skills) return std::nullopt;
  return std::move(*skills);
}

}  // namespace

ToolResult<void> run_policy_list(const policy::List& command, const std::filesystem::path&,
                                 const GlobalOptions& endpoints) {
  auto gaitd = open_session(kGaitd, endpoints.robot_socket);
  if (!gaitd) return std::unexpected(std::move(gaitd.error()));
  // Kept as a raw value so that JSON output passes on the daemon's reply as it came, without going
  // through the typed result.
  auto running = call_value(*gaitd, rpc::Method::of<rpc::MethodId::robot_policies>());
  if (!running) return std::unexpected(std::move(running.error()));
  const std::optional<rpc::SkillsResult> skills = skills_if_known(*gaitd);
  if (command.json) {
    // Unknown skills become a JSON null, so the "skills" key is present either way.
    print_json_line(json::Object{{"policies", std::move(*running)},
                                 {"skills", skills ? skills->to_value() : json::Value()}});
    return {};
  }
  // Only the text listing needs the typed form, so a reply that does not parse is an error here
  // but not in JSON mode.
  auto policies = parse_result<rpc::PoliciesResult>(*running, gaitd->daemon());
  if (!policies) return std::unexpected(std::move(policies.error()));
  print_out(policy::render_list(*policies, skills));
  return {};
}

ToolResult<void> run_policy_load(const policy::Load& command, const std::filesystem::path& file,
                                 const GlobalOptions& endpoints) {
  auto gaitd = open_session(kGaitd, endpoints.robot_socket);
  if (!gaitd) return std::unexpected(std::move(gaitd.error()));
  // The slot is checked before the source is resolved, so a mistyped name does not cost a
  // download.
  auto slot = policy::parse_slot(command.slot);
  if (!slot) return std::unexpected(std::move(slot.error()));
  auto path = policy::resolve_source(command.source, *slot, endpoints.socket, command.json);
  if (!path) return std::unexpected(std::move(path.error()));
  return policy::change_slots(*gaitd, {.wanted = {*slot}, .model = std::move(*path)}, file,
                              command.json, Pacing::real());
}

ToolResult<void> run_policy_reset(const policy::Reset& command, const std::filesystem::path& file,
                                  const GlobalOptions& endpoints) {
  auto gaitd = open_session(kGaitd, endpoints.robot_socket);
  if (!gaitd) return std::unexpected(std::move(gaitd.error()));
  // `model` stays unset, which stands for the robot's own policy; load always sets it, even for
  // "none".
  policy::SlotChange change;
  if (command.slot) {
    auto slot = policy::parse_slot(*command.slot);
    if (!slot) return std::unexpected(std::move(slot.error()));
    change.wanted = {*slot};
  } else {
    const auto all = gaitd_params::SlotId::all();
    change.wanted.assign(all.begin(), all.end());
    // Needed besides the full list: the request names a single slot unless this flag is set.
    change.every_slot = true;
  }
  return policy::change_slots(*gaitd, change, file, command.json, Pacing::real());
}

}  // namespace gaitctl::commands
