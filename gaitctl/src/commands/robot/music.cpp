/*
 * Runs the chorale and the theremin as live terminal sessions on the daemon. Each command packs
 * its texts, rate and two callbacks into an Activity, and run_live does the rest: it switches the
 * activity on over a control session, then follow opens a second session on the same socket for
 * the state stream and prints each state through the show callback. Ctrl-C, the end of the stream
 * or a failed read sends the stop over the control session, while a state that shows the activity
 * gone ends the loop without one. With the off option only the stop is sent.
 */
#include <gaitctl/commands/robot/music.hpp>
#include <gaitctl/commands/robot/music_lines.hpp>
#include <gaitctl/commands/robot/stop_flag.hpp>
#include <gaitctl/commands/shared/refusal.hpp>
#include <gaitctl/commands/shared/report_text.hpp>
#include <gaitctl/commands/shared/session.hpp>

#include <rpc/robot_state.hpp>
#include <zorl/utf8.hpp>
#include <zorl/white_space.hpp>

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace gaitctl::commands {

namespace chorale {

ToolResult<rpc::ChoraleResult> start_or_stop(DaemonClient& client, bool active,
                                             std::optional<std::uint8_t> piece) {
  return call_as<rpc::ChoraleResult>(
      client, rpc::Method::of<rpc::MethodId::robot_chorale>({.active = active, .piece = piece}));
}

}  // namespace chorale

namespace theremin {

ToolResult<rpc::ThereminResult> start_or_stop(DaemonClient& client, bool active) {
  return call_as<rpc::ThereminResult>(
      client, rpc::Method::of<rpc::MethodId::robot_theremin>({.active = active}));
}

}  // namespace theremin

namespace {

// The part of an answer that both result types share, so that one live loop can serve either
// activity.
struct Switched {
  bool accepted = true;
  std::optional<std::string> reason;
};

template <class Answer>
ToolResult<Switched> switched(ToolResult<Answer> answer) {
  if (!answer) return std::unexpected(std::move(answer.error()));
  return Switched{answer->accepted, std::move(answer->reason)};
}

// What sets the chorale and the theremin apart in the live loop.
struct Activity {
  std::string_view put_away;       // an accepted stop
  std::string_view start_refused;  // a refused start without a reason
  std::string_view banner;
  std::uint32_t hz = 10;
  // Sends the start when active is true and the stop otherwise. An error means the call itself
  // failed; a refusal arrives as a value with accepted set to false.
  std::function<ToolResult<Switched>(DaemonClient&, bool active)> switch_to;
  std::function<ShownState(const rpc::RobotState&)> show;
};

// The way out after Ctrl-C or the end of the stream: a refused stop still succeeds.
ToolResult<void> stop(DaemonClient& control, const Activity& activity) {
  // The live line ends without a line feed, so this moves the cursor below it before anything else
  // is printed.
  print_out("\n");
  auto answer = activity.switch_to(control, false);
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (answer->accepted) print_out(activity.put_away);
  return {};
}

ToolError stream_stopped(DaemonClient& control, const Activity& activity, std::string_view why) {
  (void)activity.switch_to(control, false);  // best effort; the stream's failure is the news
  return {"the state stream stopped: " + std::string(why), kUnreachable};
}

ToolResult<void> follow(DaemonClient& control, const Activity& activity,
                        const std::filesystem::path& socket) {
  auto stream = open_session(kGaitd, socket);
  if (!stream) return std::unexpected(std::move(stream.error()));
  // The stream's own numbering: its hello has been answered already.
  const auto subscribe = rpc::Request::for_call(
      rpc::Id::number(1), rpc::Method::of<rpc::MethodId::robot_subscribe>({.hz = activity.hz}));
  if (auto sent = stream->send_request(subscribe); !sent)
    return std::unexpected(std::move(sent.error()));

  std::string line;
  for (;;) {
    // The SIGINT handler only sets this flag; the stop is sent from here, in ordinary code, before
    // the next read begins.
    if (cli::stop_requested()) return stop(control, activity);
    line.clear();
    auto got = stream->reader().read_line(line);
    if (!got) return std::unexpected(stream_stopped(control, activity, os_error(got.error())));
    // Zero bytes is the end of the stream, which counts as a normal finish and not as an error.
    if (*got == 0) return stop(control, activity);
    if (!zorl::is_utf8(line))
      return std::unexpected(
          stream_stopped(control, activity, "stream did not contain valid UTF-8"));
    auto message = rpc::Request::read(zorl::trim_white_space(line));
    if (!message) continue;  // a reply, or a line that is no message
    auto state = rpc::RobotState::from_notification(*message);
    if (!state) continue;
    const ShownState shown = activity.show(*state);
    print_out(shown.text);
    // The robot has already left the activity, so no stop is sent.
    if (shown.ended) return {};
  }
}

ToolResult<void> run_live(bool off, const Activity& activity, const GlobalOptions& endpoints) {
  auto control = open_session(kGaitd, endpoints.robot_socket);
  if (!control) return std::unexpected(std::move(control.error()));
  if (off) {
    auto answer = activity.switch_to(*control, false);
    if (!answer) return std::unexpected(std::move(answer.error()));
    // Unlike the stop that closes a live session, an explicit off that is refused is an error.
    if (!answer->accepted) return std::unexpected(refusal(answer->reason, "refused"));
    print_out(activity.put_away);
    return {};
  }
  auto started = activity.switch_to(*control, true);
  if (!started) return std::unexpected(std::move(started.error()));
  if (!started->accepted) return std::unexpected(refusal(started->reason, activity.start_refused));
  // Installed only once the start was accepted. Until then Ctrl-C keeps its earlier effect; from
  // here on it sets the flag that follow checks, so the robot can be told to stop.
  cli::install_sigint_handler();
  print_out(activity.banner);
  return follow(*control, activity, endpoints.robot_socket);
}

}  // namespace

ToolResult<void> run_chorale(const Chorale& command, const GlobalOptions& endpoints) {
  // Has to outlive run_live, because the show callback holds a reference to it. It remembers the
  // announced part from one state to the next.
  ChoraleView view;
  const Activity activity{
      .put_away = "chorale stopped\n",
      .start_refused = "the robot refused the chorale",
      .banner = "listening for other zorls — Ctrl-C to stop\n",
      .hz = 10,
      .switch_to =
          [piece = command.piece](DaemonClient& client, bool active) {
            // The piece goes out only with a start; a stop carries none.
            return switched(chorale::start_or_stop(client, active, active ? piece : std::nullopt));
          },
      .show = [&view](const rpc::RobotState& state) { return view.show(state); },
  };
  return run_live(command.off, activity, endpoints);
}

ToolResult<void> run_theremin(const Theremin& command, const GlobalOptions& endpoints) {
  const Activity activity{
      .put_away = "theremin put down\n",
      .start_refused = "the robot refused the theremin",
      .banner = "playing — a hand in front of the beak, closer is higher · Ctrl-C to stop\n",
      .hz = 15,
      .switch_to = [](DaemonClient& client,
                      bool active) { return switched(theremin::start_or_stop(client, active)); },
      .show = theremin_view,
  };
  return run_live(command.off, activity, endpoints);
}

}  // namespace gaitctl::commands
