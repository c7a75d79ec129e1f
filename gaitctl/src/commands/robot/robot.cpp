/*
 * Carries out one-shot robot commands: open a session, send a single method, print the answer.
 * method_for maps the command variant to its RPC method, and run_robot then either prints the raw
 * result as JSON or hands it to print_answer. That picks the result type by command: Mode and Look
 * have their own, and the rest share IntentResult, whose refusals become errors. run_quack follows
 * the same path with a fixed method and no JSON form.
 */
#include <gaitctl/commands/robot/robot.hpp>
#include <gaitctl/commands/shared/refusal.hpp>
#include <gaitctl/commands/shared/report_text.hpp>
#include <gaitctl/commands/shared/session.hpp>

#include <json/writer.hpp>
#include <records/reader.hpp>
#include <rpc/robot_results.hpp>
#include <zorl/overloaded.hpp>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace gaitctl::commands {

namespace {

constexpr std::string_view kRobotRefused = "the robot refused";

// There is no catch-all handler, so a command type added to the variant does not compile until it
// is given a method here.
rpc::Method method_for(const RobotCommand& command) {
  using rpc::MethodId;
  return std::visit(
      zorl::Overloaded{
          [](const robot::Init&) { return rpc::Method::of<MethodId::robot_init>(); },
          [](const robot::Enable& c) {
            // The command says off where the method says on, hence the inversion; toggle travels
            // beside it. With neither option set this sends on as true and toggle as false.
            return rpc::Method::of<MethodId::robot_enable>({.on = !c.off, .toggle = c.toggle});
          },
          [](const robot::Relax&) { return rpc::Method::of<MethodId::robot_relax>(); },
          [](const robot::RebootMotors& c) {
            return rpc::Method::of<MethodId::robot_reboot_motors>({.ids = c.ids});
          },
          [](const robot::Do& c) {
            return rpc::Method::of<MethodId::robot_do>({.skill = c.skill});
          },
          [](const robot::Mode&) { return rpc::Method::of<MethodId::robot_mode>(); },
          [](const robot::Look& c) {
            return rpc::Method::of<MethodId::robot_look>(
                {.x = c.x, .y = c.y, .z = c.z, .neck_pitch = c.neck_pitch});
          },
      },
      command);
}

bool wants_json(const RobotCommand& command) {
  // Relies on every command type having a json member; one without it fails to compile.
  return std::visit([](const auto& c) { return c.json; }, command);
}

// What an accepted intent prints.
std::string accepted_line(const RobotCommand& command, const rpc::IntentResult& answer) {
  // The last handler takes Mode and Look, which print_answer deals with before this is reached. A
  // new command type would also land there and print nothing, so it needs its own handler to
  // report success.
  return std::visit(zorl::Overloaded{
                        [](const robot::Init&) {
                          return std::string("standing up — about two seconds to the home pose\n");
                        },
                        [&](const robot::Enable& c) {
                          // The daemon's reason says which way it went; without one, the
                          // request does, except for a toggle.
                          if (answer.reason) return *answer.reason + "\n";
                          // Off is tested before toggle, so when both are set and no reason came,
                          // the off line is printed.
                          if (c.off)
                            return std::string("the policy let go — the robot holds its pose\n");
                          if (c.toggle) return std::string("the policy was switched over\n");
                          return std::string("the policy has the robot\n");
                        },
                        [](const robot::Relax&) { return std::string("torque off\n"); },
                        [](const robot::RebootMotors& c) {
                          // An empty list stands for every servo; it is sent to the daemon empty,
                          // just as it was given.
                          if (c.ids.empty())
                            return std::string(
                                "rebooting every servo, torque off — then `robot init` or Start\n");
                          // Copied to unsigned so that the ids join as plain numbers: 3 and 12
                          // print as [3, 12].
                          std::vector<unsigned> ids(c.ids.begin(), c.ids.end());
                          return fmt::format(
                              "rebooting servos [{}], torque off — then `robot init` or Start\n",
                              fmt::join(ids, ", "));
                        },
                        [](const robot::Do& c) { return records::quoted(c.skill) + " queued\n"; },
                        [](const auto&) { return std::string(); },
                    },
                    command);
}

// A result that does not parse and an intent that was refused both come back as errors, so nothing
// is printed to standard output unless the intent was accepted.
ToolResult<void> print_intent(const RobotCommand& command, const json::Value& result,
                              std::string_view daemon) {
  auto answer = parse_result<rpc::IntentResult>(result, daemon);
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (!answer->accepted) return std::unexpected(refusal(answer->reason, kRobotRefused));
  print_out(accepted_line(command, *answer));
  return {};
}

// Angles are printed with their sign and two decimals, so 0.5 shows as +0.50. A clamped look still
// counts as success and only adds a second line saying that the target was out of reach.
std::string look_line(const rpc::LookResult& look) {
  const rpc::HeadParams& h = look.head;
  return fmt::format(
      "head → neck_pitch {:+.2f}  head_pitch {:+.2f}  head_yaw {:+.2f}  head_roll {:+.2f} rad{}\n",
      h.neck_pitch, h.head_pitch, h.head_yaw, h.head_roll,
      look.clamped ? "\nout of reach — this is the closest the head can look" : "");
}

ToolResult<void> print_answer(const RobotCommand& command, const json::Value& result,
                              std::string_view daemon) {
  // Mode and Look answer with data instead of an accepted flag, so they have to be taken out
  // before print_intent parses the result as an IntentResult.
  if (std::holds_alternative<robot::Mode>(command)) {
    auto mode = parse_result<rpc::ModeResult>(result, daemon);
    if (!mode) return std::unexpected(std::move(mode.error()));
    print_out(mode->mode + "\n");
    return {};
  }
  if (std::holds_alternative<robot::Look>(command)) {
    auto look = parse_result<rpc::LookResult>(result, daemon);
    if (!look) return std::unexpected(std::move(look.error()));
    print_out(look_line(*look));
    return {};
  }
  return print_intent(command, result, daemon);
}

}  // namespace

ToolResult<void> run_robot(const RobotCommand& command, const GlobalOptions& endpoints) {
  auto client = open_session(kGaitd, endpoints.robot_socket);
  if (!client) return std::unexpected(std::move(client.error()));
  // The raw value is kept here, not a typed result, because the JSON path prints it unparsed.
  auto result = call_value(*client, method_for(command));
  if (!result) return std::unexpected(std::move(result.error()));
  // The answer as it came, refusals included: a script reads `accepted` itself.
  if (wants_json(command)) {
    print_out(json::to_string(*result) + "\n");
    return {};
  }
  return print_answer(command, *result, client->daemon());
}

ToolResult<void> run_quack(const GlobalOptions& endpoints) {
  auto client = open_session(kGaitd, endpoints.robot_socket);
  if (!client) return std::unexpected(std::move(client.error()));
  auto answer =
      call_as<rpc::IntentResult>(*client, rpc::Method::of<rpc::MethodId::robot_sound>(
                                              {.tag = rpc::SoundTag::chirp, .hold = std::nullopt}));
  if (!answer) return std::unexpected(std::move(answer.error()));
  // Handled as for the other intents: a refusal is an error, and the symbol is printed only when
  // the sound was accepted.
  if (!answer->accepted) return std::unexpected(refusal(answer->reason, kRobotRefused));
  print_out("🔊\n");
  return {};
}

}  // namespace gaitctl::commands
