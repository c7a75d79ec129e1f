/*
 * Routes a parsed command to the function that carries it out and hands back that function's
 * ToolResult. run visits the command variant; most alternatives go straight to a function in
 * commands, while System, Robot and Policy pass through helpers in this namespace first. Two of
 * those helpers stop a disruptive action that came without its yes flag, and the third unpacks the
 * policy subcommands. The global options travel unchanged beside the command, and failures come
 * back as ToolError values, so nothing here ends the process.
 */
#include "gaitctl/dispatch.hpp"

#include <args/completions.hpp>
#include <gaitctl/command_tree.hpp>
#include <gaitctl/commands/configure.hpp>
#include <gaitctl/commands/frame.hpp>
#include <gaitctl/commands/hub/account.hpp>
#include <gaitctl/commands/hub/hub.hpp>
#include <gaitctl/commands/monitor.hpp>
#include <gaitctl/commands/pad/pad.hpp>
#include <gaitctl/commands/policy/policy_skills.hpp>
#include <gaitctl/commands/policy/policy_slots.hpp>
#include <gaitctl/commands/report/health.hpp>
#include <gaitctl/commands/report/version.hpp>
#include <gaitctl/commands/robot/music.hpp>
#include <gaitctl/commands/robot/robot.hpp>
#include <gaitctl/commands/system/net.hpp>
#include <gaitctl/commands/system/system.hpp>
#include <gaitctl/commands/update/update.hpp>
#include <zorl/overloaded.hpp>

#include <cstdio>
#include <string>

namespace gaitctl {

namespace {

// Builds a failure with the kUsage status, so a refused action reports like a mistyped command.
// The argument should be a full sentence, because the hint about --yes is appended after a space.
ToolResult<void> confirmation_needed(std::string what) {
  return std::unexpected(ToolError{what + " Re-run with --yes if that is what you want.", kUsage});
}

// Generates the script from a newly built option tree, so it needs neither the parsed matches nor
// the endpoints.
ToolResult<void> print_completions(args::Shell shell) {
  const std::string script = args::completion_script(cli::global_options(), shell, "gaitctl");
  // The count that fwrite returns is ignored here; the flush below pushes out buffered bytes, so a
  // late failure such as a full disk still shows up.
  std::fwrite(script.data(), 1, script.size(), stdout);
  // fwrite can drop what it could not write, so the stream's error flag is
  // what tells a short write.
  if (std::fflush(stdout) != 0 || std::ferror(stdout))
    return std::unexpected(ToolError{"could not write the completion script", kLocalFailure});
  return {};
}

// Only Relax is held back. get_if yields null for the other robot commands, so the test stops
// there and they run at once, as does a Relax with yes set.
ToolResult<void> run_robot(const RobotCommand& command, const GlobalOptions& endpoints) {
  if (const auto* relax = std::get_if<robot::Relax>(&command); relax && !relax->yes)
    return confirmation_needed("this cuts power to the joints and the robot will collapse.");
  return commands::run_robot(command, endpoints);
}

// Same gate as run_robot, with Reboot as the one command that needs yes.
ToolResult<void> run_system(const SystemCommand& command, const GlobalOptions& endpoints) {
  if (const auto* reboot = std::get_if<system_cmd::Reboot>(&command); reboot && !reboot->yes)
    return confirmation_needed("this reboots the robot.");
  return commands::run_system(command, endpoints);
}

// The file option belongs to the policy command as a whole, so it is handed to list, load, add,
// remove and reset; search, check and update run without it. A new alternative in the variant does
// not build until it gets a handler here.
ToolResult<void> run_policy(const Policy& policy, const GlobalOptions& endpoints) {
  const auto& file = policy.file;
  return std::visit(
      zorl::Overloaded{
          [&](const policy::List& c) { return commands::run_policy_list(c, file, endpoints); },
          [&](const policy::Load& c) { return commands::run_policy_load(c, file, endpoints); },
          [&](const policy::Add& c) { return commands::run_policy_add(c, file, endpoints); },
          [&](const policy::Remove& c) { return commands::run_policy_remove(c, file, endpoints); },
          [&](const policy::Search& c) { return commands::run_policy_search(c, endpoints); },
          [&](const policy::Check& c) { return commands::run_policy_check(c, endpoints); },
          [&](const policy::Update& c) { return commands::run_policy_update(c, endpoints); },
          [&](const policy::Reset& c) { return commands::run_policy_reset(c, file, endpoints); },
      },
      policy.command);
}

}  // namespace

// The unqualified run_system, run_robot and run_policy calls pick the helpers above. Calling
// commands::run_robot or commands::run_system from here instead would skip the confirmation. The
// handlers take references into command, which this function owns until the visit returns.
ToolResult<void> run(Command command, const GlobalOptions& endpoints) {
  const GlobalOptions& e = endpoints;
  return std::visit(zorl::Overloaded{
                        [&](const Frame& c) { return commands::run_frame(c, e); },
                        [&](const Net& c) { return commands::run_net(c.command, e); },
                        [&](const System& c) { return run_system(c.command, e); },
                        [&](const Robot& c) { return run_robot(c.command, e); },
                        [&](const Quack&) { return commands::run_quack(e); },
                        [&](const Chorale& c) { return commands::run_chorale(c, e); },
                        [&](const Theremin& c) { return commands::run_theremin(c, e); },
                        [&](const Configure& c) { return commands::run_configure(c, e); },
                        [&](const Pad& c) { return commands::run_pad(c.command, e); },
                        [&](const Update& c) { return commands::run_update(c.command, e); },
                        [&](const Account& c) { return commands::run_account(c.command, e); },
                        [&](const Policy& c) { return run_policy(c, e); },
                        [&](const ZorlDetector& c) { return commands::run_detector(c.command, e); },
                        [&](const Monitor& c) { return commands::run_monitor(c, e); },
                        [&](const Health& c) { return commands::run_health(c, e); },
                        [&](const Version& c) { return commands::run_version(c, e); },
                        [&](const Logs& c) { return commands::run_logs(c, e); },
                        [](const Completions& c) { return print_completions(c.shell); },
                    },
                    command);
}

}  // namespace gaitctl
