#include "gaitctl/dispatch.hpp"

#include <args/completions.hpp>
#include <gaitctl/command_tree.hpp>

#include <cstdio>
#include <string>

namespace gaitctl {

namespace {

template <class... Arms>
struct Overloaded : Arms... {
  using Arms::operator()...;
};

ToolResult<void> not_built(std::string command) {
  return std::unexpected(
      ToolError{"`gaitctl " + command + "` is not available in this build", kLocalFailure});
}

ToolResult<void> confirmation_needed(std::string what) {
  return std::unexpected(
      ToolError{what + " Re-run with --yes if that is what you want.", kUsage});
}

ToolResult<void> print_completions(args::Shell shell) {
  const std::string script = args::completion_script(cli::global_options(), shell, "gaitctl");
  std::fwrite(script.data(), 1, script.size(), stdout);
  // fwrite can drop what it could not write, so the stream's error flag is
  // what tells a short write.
  if (std::fflush(stdout) != 0 || std::ferror(stdout))
    return std::unexpected(ToolError{"could not write the completion script", kLocalFailure});
  return {};
}

ToolResult<void> run_robot(const RobotCommand& command) {
  if (const auto* relax = std::get_if<robot::Relax>(&command); relax && !relax->yes)
    return confirmation_needed("this cuts power to the joints and the robot will collapse.");
  return not_built("robot");
}

ToolResult<void> run_system(const SystemCommand& command) {
  if (const auto* reboot = std::get_if<system_cmd::Reboot>(&command); reboot && !reboot->yes)
    return confirmation_needed("this reboots the robot.");
  return not_built("system");
}

}  // namespace

ToolResult<void> run(Command command, const GlobalOptions&) {
  return std::visit(
      Overloaded{
          [](const Frame&) { return not_built("frame"); },
          [](const Net&) { return not_built("net"); },
          [](const System& system) { return run_system(system.command); },
          [](const Robot& robot) { return run_robot(robot.command); },
          [](const Quack&) { return not_built("quack"); },
          [](const Chorale&) { return not_built("chorale"); },
          [](const Theremin&) { return not_built("theremin"); },
          [](const Configure&) { return not_built("configure"); },
          [](const Pad&) { return not_built("pad"); },
          [](const Update&) { return not_built("update"); },
          [](const Account&) { return not_built("account"); },
          [](const Policy&) { return not_built("policy"); },
          [](const ZorlDetector&) { return not_built("zorl-detector"); },
          [](const Monitor&) { return not_built("monitor"); },
          [](const Health&) { return not_built("health"); },
          [](const Version&) { return not_built("version"); },
          [](const Logs&) { return not_built("logs"); },
          [](const Completions& completions) { return print_completions(completions.shell); },
      },
      command);
}

}  // namespace gaitctl
