/*
 * Feeds the monitor's screen from the daemons: each reader loops over one source and sends what it
 * parses as messages through a channel. The pad, depth and health readers share a loop that
 * connects again after any failure, whereas the robot state reader ends with its stream. The
 * camera reader fetches single frames, and only while its panel is shown. A send that fails means
 * the screen is gone, and is what ends a reader; the camera reader also ends when its control
 * channel closes.
 */
#include <gaitctl/camera_snapshot.hpp>
#include <gaitctl/monitor/readers.hpp>
#include <gaitctl/monitor/stream.hpp>
#include <gaitctl/reply.hpp>
#include <rpc/chorale_records.hpp>
#include <rpc/monitor_replies.hpp>
#include <rpc/pad_report.hpp>

#include <json/reader.hpp>

#include <thread>

namespace gaitctl::monitor {
namespace {

// What ends one connection of a reconnecting reader: a text for the screen,
// or the screen gone.
struct Failure {
  std::string text;
};
using Outcome = std::expected<void, Failure>;

// Reads lines until `handle` fails; the stream's end and read errors become
// the reader's own texts.
template <class Handle>
Outcome read_lines(DaemonClient& client, std::string_view stopped, std::string_view closed,
                   Handle&& handle) {
  // Declared outside the loop so that its storage can be reused. `handle` gets a view into it,
  // valid only until the next line is read.
  std::string line;
  for (;;) {
    // Two different ends: an error while reading, whose text is added to `stopped`, and an orderly
    // close, which has only the `closed` text.
    auto more = next_line(client.reader(), line);
    if (!more) return std::unexpected(Failure{std::string(stopped) + more.error()});
    if (!*more) return std::unexpected(Failure{std::string(closed)});
    if (auto handled = handle(std::string_view(line)); !handled) return handled;
  }
}

// Connect, subscribe, read; on each failure tell the screen and start over
// 2 s later. Ends when the screen is gone.
template <class Failed, class Session>
void reconnecting(std::string_view daemon, const std::filesystem::path& socket,
                  const MessageSender& out, Failed&& failed, Session&& session) {
  // A session is expected to end with a failure; one that returned success would send an empty
  // text to the screen.
  for (;;) {
    std::string text;
    if (auto client = DaemonClient::connect(daemon, socket); !client) {
      text = std::move(client.error().message);
    } else if (auto ended = session(*client); !ended) {
      text = std::move(ended.error().text);
    }
    // Also the way out when a session failed because the screen had gone: this send then fails
    // too, so that text is never shown. A reader waiting for a line notices the screen's end only
    // at its next send.
    if (!out.send(failed(std::move(text)))) return;
    std::this_thread::sleep_for(kReconnectWait);
  }
}

// A data message the screen did not take: start over.
Outcome hand_over(const MessageSender& out, MonitorMsg message) {
  if (!out.send(std::move(message))) return std::unexpected(Failure{"the screen has gone"});
  return {};
}

}  // namespace

std::pair<MessageSender, Receiver<MonitorMsg>> make_message_channel() {
  // The key is the message's variant index, so messages of the same type share a key whatever they
  // carry.
  return make_channel<MonitorMsg>(kMessageBacklog,
                                  [](const MonitorMsg& message) { return message.index(); });
}

// The subscription must already have been requested on this connection, with id 1. There is no
// second attempt here: the end of the stream is reported once and the reader returns.
void read_robot_state(DaemonClient subscribed, MessageSender out) {
  std::string line;
  for (;;) {
    auto more = next_line(subscribed.reader(), line);
    if (!more) {
      out.send(msg::StreamEnded{{"stream ended: " + more.error()}});
      return;
    }
    if (!*more) {
      out.send(msg::StreamEnded{{"gaitd closed the connection"}});
      return;
    }
    if (auto notification = as_notification(line)) {
      // A notification that is not a readable robot state is skipped without ending the stream.
      if (auto state = rpc::RobotState::from_notification(*notification)) {
        if (!out.send(std::move(*state))) return;
      }
      continue;
    }
    auto reply = rpc::Response::read(line);
    // The answer to the subscription may arrive between notifications, so each line is tested for
    // both. Unreadable lines and replies to other ids are passed over.
    if (!reply || !is_reply_to(*reply, 1)) continue;
    if (auto answer = result_as<rpc::SubscribeResult>(*reply)) {
      if (!out.send(std::move(*answer))) return;
    }
  }
}

void read_pad_tap(std::filesystem::path pad_socket, MessageSender out) {
  reconnecting(
      "joyd", pad_socket, out, [](std::string text) { return msg::PadError{{std::move(text)}}; },
      [&](DaemonClient& client) -> Outcome {
        // Sent again for each new connection, since a subscription made on the old one does not
        // carry over.
        if (auto sent = client.send_request(call_request(1, "pad.input")); !sent)
          return std::unexpected(Failure{std::move(sent.error().message)});
        return read_lines(client, "the pad tap stopped: ", "joyd closed the pad tap",
                          [&](std::string_view line) -> Outcome {
                            if (auto notification = as_notification(line)) {
                              auto report = rpc::PadReport::from_notification(*notification);
                              // An unreadable report returns success, which keeps the connection;
                              // only a refusal by the screen's channel ends it.
                              return report ? hand_over(out, std::move(*report)) : Outcome{};
                            }
                            auto reply = rpc::Response::read(line);
                            if (!reply || !is_reply_to(*reply, 1)) return {};
                            // An error reply and an answer with `accepted` false both end the
                            // session, so the pad is asked for again after the wait. An unreadable
                            // answer is ignored and reading goes on.
                            if (reply->error)
                              return std::unexpected(Failure{reply->error->message});
                            auto answer = result_as<rpc::PadInputResult>(*reply);
                            if (!answer || answer->accepted) return {};
                            return std::unexpected(
                                Failure{answer->reason.value_or("joyd refused the subscription")});
                          });
      });
}

void read_tof_stream(std::filesystem::path tof_socket, MessageSender out) {
  reconnecting(
      "rangerd", tof_socket, out, [](std::string text) { return msg::TofError{{std::move(text)}}; },
      [&](DaemonClient& client) -> Outcome {
        if (auto sent = client.send_request(call_request(1, "tof.stream")); !sent)
          return std::unexpected(Failure{std::move(sent.error().message)});
        return read_lines(client, "the depth stream stopped: ", "rangerd closed the depth stream",
                          [&](std::string_view line) -> Outcome {
                            // Whatever its id, a reply with a usable answer.
                            if (auto reply = rpc::Response::read(line); reply && reply->result) {
                              // An answer that does not parse falls through to the notification
                              // test below.
                              if (auto answer = result_as<rpc::TofStreamResult>(*reply))
                                return hand_over(out, std::move(*answer));
                            }
                            auto notification = as_notification(line);
                            if (!notification) return {};
                            auto frame = rpc::parse_tof_frame(*notification);
                            return frame ? hand_over(out, std::move(*frame)) : Outcome{};
                          });
      });
}

// Asks again and again on one connection, with one request outstanding at a time. A failure at any
// step drops the connection and starts over through reconnecting.
void poll_robot_health(std::filesystem::path robot_socket, MessageSender out) {
  reconnecting(
      "gaitd", robot_socket, out,
      [](std::string text) { return msg::HealthError{{std::move(text)}}; },
      [&](DaemonClient& client) -> Outcome {
        std::string line;
        for (;;) {
          if (auto sent = client.send_request(call_request(2, "robot.health")); !sent)
            return std::unexpected(Failure{std::move(sent.error().message)});
          std::optional<rpc::Response> reply;
          // Skips unreadable lines and replies to other ids until the one for id 2 arrives, so a
          // stray line cannot be taken for the health result.
          while (!reply) {
            auto more = next_line(client.reader(), line);
            if (!more) return std::unexpected(Failure{"the health poll stopped: " + more.error()});
            if (!*more) return std::unexpected(Failure{"gaitd closed the connection"});
            auto read = rpc::Response::read(line);
            if (read && is_reply_to(*read, 2)) reply = std::move(*read);
          }
          if (reply->error) return std::unexpected(Failure{reply->error->message});
          auto health = result_as<rpc::HealthResult>(*reply);
          if (!health)
            return std::unexpected(
                Failure{"gaitd answered robot.health unreadably: " + health.error()});
          if (auto handed = hand_over(out, std::move(*health)); !handed) return handed;
          // The pause follows the reply, so the real period is this wait plus the time the daemon
          // took to answer.
          std::this_thread::sleep_for(kHealthEvery);
        }
      });
}

// `camera_control` carries true for shown and false for hidden. The reader starts as hidden and
// makes no request before the first true.
void fetch_camera_frames(std::filesystem::path media_socket, MessageSender out,
                         Receiver<bool> camera_control) {
  for (;;) {
    // Hidden: wait for the panel to be shown.
    for (;;) {
      auto shown = camera_control.receive();
      // No value means the sending side is gone, so nothing could ever show the panel again.
      if (!shown) return;
      if (*shown) break;
    }
    for (;;) {
      // Taken before the request, so the duration sent with the frame covers the whole fetch.
      const auto started = Clock::now();
      auto snapshot = request_frame(media_socket);
      std::chrono::nanoseconds wait = kCameraEvery;
      bool handed;
      if (snapshot) {
        handed = out.send(FetchedSnapshot{std::move(*snapshot), Clock::now() - started});
      } else {
        handed = out.send(msg::CameraError{{std::move(snapshot.error())}});
        wait = kReconnectWait;
      }
      if (!handed) return;
      // The pause between frames is spent listening, so hiding the panel takes effect at once. On
      // a timeout there is no value and the next frame is fetched; a repeated true only cuts the
      // pause short; false goes back to the outer wait.
      auto control = camera_control.receive(wait);
      if (control.status == Receiver<bool>::Status::disconnected) return;
      if (control.value && !*control.value) break;
    }
  }
}

}  // namespace gaitctl::monitor
