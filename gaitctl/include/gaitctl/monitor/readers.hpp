#pragma once
// The full-screen monitor's five reader threads. Each owns its connection,
// turns what it reads into messages for the screen thread and never touches
// the screen state. All but the robot-state reader keep going: a failure is
// sent as a text, and 2 s later they connect afresh. None says hello; the
// requests use ids 1 and 2.
//
//   read_robot_state    the subscribed gaitd connection's reading side:
//                       states, the subscription's answer, and the end
//                       ("gaitd closed the connection", "stream ended: …")
//   read_pad_tap        joyd, pad.input: pad reports; "joyd refused the
//                       subscription", "joyd closed the pad tap", …
//   read_tof_stream     rangerd, tof.stream: the answer and depth frames;
//                       "rangerd closed the depth stream", …
//   poll_robot_health   gaitd, robot.health every 2 s on one connection
//   fetch_camera_frames visord, one snapshot 0.5 s apart while the camera
//                       panel is shown (2 s after a failure)
//
// Each is the body of its own thread; it ends when the screen has gone (a
// message it cannot hand over) or with the process.
#include <gaitctl/daemon_client.hpp>
#include <gaitctl/monitor/channel.hpp>
#include <gaitctl/monitor/monitor_state.hpp>

#include <chrono>
#include <filesystem>

namespace gaitctl::monitor {

inline constexpr std::chrono::seconds kReconnectWait{2};
inline constexpr std::chrono::seconds kHealthEvery{2};
inline constexpr std::chrono::milliseconds kCameraEvery{500};

using MessageSender = Sender<MonitorMsg>;

// Messages held for a screen that is behind; past that a message supersedes
// the oldest of its kind (a state the oldest state, a frame the oldest frame).
inline constexpr std::size_t kMessageBacklog = 1024;
// The one channel from the readers to the screen.
std::pair<MessageSender, Receiver<MonitorMsg>> make_message_channel();

void read_robot_state(DaemonClient subscribed, MessageSender out);
void read_pad_tap(std::filesystem::path pad_socket, MessageSender out);
void read_tof_stream(std::filesystem::path tof_socket, MessageSender out);
void poll_robot_health(std::filesystem::path robot_socket, MessageSender out);
void fetch_camera_frames(std::filesystem::path media_socket, MessageSender out,
                         Receiver<bool> camera_control);

}  // namespace gaitctl::monitor
