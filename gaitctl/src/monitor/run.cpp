/*
 * Picks between plain line output and a full-screen view, and runs the full-screen one. Detached
 * threads read the sockets and post into one message channel, while the calling thread alone
 * applies messages to the state, handles keys and draws. A second channel of bools runs the other
 * way and tells the camera thread whether its picture is wanted. The robot subscription is tried
 * before the terminal is set up, and its failure becomes text in the state instead of ending the
 * program.
 */
#include <gaitctl/daemon_client.hpp>
#include <gaitctl/monitor/draw.hpp>
#include <gaitctl/monitor/line_modes.hpp>
#include <gaitctl/monitor/readers.hpp>
#include <gaitctl/monitor/run.hpp>
#include <gaitctl/monitor/stream.hpp>
#include <gaitctl/terminal_session.hpp>

#include <unistd.h>

#include <algorithm>
#include <optional>
#include <thread>

namespace gaitctl::monitor {
namespace {

// The drawn frame depends on the current time as well as on messages, so it is refreshed at this
// pace even when nothing has changed.
constexpr auto kRedrawAtLeastEvery = std::chrono::milliseconds(250);

ToolError terminal_error(const zorl::Error& error) {
  return ToolError{"terminal error: " + error.text, kLocalFailure};
}

// Subscribes before anything else; the failure's text is what the screen shows.
std::expected<DaemonClient, std::string> subscribe(const std::filesystem::path& socket,
                                                   std::uint32_t hz) {
  auto client = DaemonClient::connect("gaitd", socket);
  if (!client) return std::unexpected(std::move(client.error().message));
  if (auto sent = client->send_request(subscribe_request(hz)); !sent)
    return std::unexpected(std::move(sent.error().message));
  return std::move(*client);
}

// Returns success only when a key asks to quit; every other way out carries an error.
ToolResult<void> screen_loop(FullScreen& session, MonitorState& state,
                             Receiver<MonitorMsg>& messages, const Sender<bool>& camera_control) {
  const auto wait = message_wait(state.hz);
  bool redraw = true;
  auto last_frame = Clock::now();
  // Can only raise `redraw`, so an update that changes nothing does not cancel a frame that an
  // earlier one asked for.
  const auto apply = [&](MonitorMsg message) -> ToolResult<void> {
    auto applied = apply_update(state, std::move(message), Clock::now());
    if (!applied) return std::unexpected(std::move(applied.error()));
    redraw = redraw || *applied;
    return {};
  };
  for (;;) {
    // Polls without waiting, because the loop's one pause is the message receive below; a key
    // therefore waits for at most about one `wait`.
    auto event = session.events.poll(std::chrono::milliseconds(0));
    if (!event) return std::unexpected(terminal_error(event.error()));
    if (*event) {
      if (const auto* key = std::get_if<terminal::Key>(&**event)) {
        const KeyEffect effect = handle_key(state, *key);
        if (effect.quit) return {};
        redraw = redraw || effect.redraw;
        if (effect.camera_shown) camera_control.send(*effect.camera_shown);
      } else {
        redraw = true;  // resized
      }
      // Goes back for the next event first, so a burst of keys is handled whole and costs one
      // frame.
      continue;
    }
    auto got = messages.receive(wait);
    if (got.status == Receiver<MonitorMsg>::Status::disconnected)
      return std::unexpected(ToolError{"the robot.state reader stopped", kUnreachable});
    if (got.value) {
      if (auto applied = apply(std::move(*got.value)); !applied) return applied;
      // Empties the queue without waiting, so that a backlog ends in one frame and not one for
      // each message.
      for (;;) {
        auto queued = messages.receive(std::chrono::nanoseconds(0));
        if (!queued.value) break;
        if (auto applied = apply(std::move(*queued.value)); !applied) return applied;
      }
    }
    const auto now = Clock::now();
    if (!redraw && now - last_frame < kRedrawAtLeastEvery) continue;
    auto drawn = session.draw([&](terminal::Buffer& frame) { draw(state, frame, now); });
    if (!drawn) return std::unexpected(terminal_error(drawn.error()));
    redraw = false;
    last_frame = now;
  }
}

ToolResult<void> run_full_screen(const Sockets& sockets, std::uint32_t hz) {
  auto subscribed = subscribe(sockets.robot, hz);
  std::optional<std::string> robot_error;
  if (!subscribed) robot_error = std::move(subscribed.error());

  auto [sender, messages] = make_message_channel();
  if (subscribed) std::thread(read_robot_state, std::move(*subscribed), sender).detach();
  std::thread(read_pad_tap, sockets.pad, sender).detach();
  std::thread(read_tof_stream, sockets.tof, sender).detach();
  std::thread(poll_robot_health, sockets.robot, sender).detach();

  // The readers are already running here; what they send waits in the channel until the loop
  // starts.
  auto session = terminal_setup();
  auto state = std::make_unique<MonitorState>(MonitorState::initial(hz, std::move(robot_error)));
  auto [camera_control, camera_wanted] = make_channel<bool>();
  std::thread(fetch_camera_frames, sockets.media, std::move(sender), std::move(camera_wanted))
      .detach();

  auto result = screen_loop(*session, *state, messages, camera_control);
  { auto drop = std::move(camera_control); }
  // The result is held back until the terminal is restored, so that the caller can report an error
  // on the ordinary screen.
  state.reset();
  terminal_restore(*session);
  return result;
}

}  // namespace

// Waits a fifth of the interval between messages: 50 Hz gives 1,000,000 / 250 = 4000 µs. Zero
// counts as 1 Hz, which avoids dividing by zero and gives 200 ms; rates above 200 stay at 1 ms.
std::chrono::microseconds message_wait(std::uint32_t hz) {
  const std::uint32_t h = hz == 0 ? 1 : std::min<std::uint32_t>(hz, 200);
  return std::chrono::microseconds(1'000'000 / (5 * h));
}

ToolResult<void> run(const Sockets& sockets, std::uint32_t hz, bool json) {
  if (json || !isatty(STDOUT_FILENO)) return run_lines(sockets.robot, hz, json);
  return run_full_screen(sockets, hz);
}

}  // namespace gaitctl::monitor
