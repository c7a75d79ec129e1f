// The monitor's reader threads against the scriptable daemon: what each
// turns the daemon's lines into, and the texts of its failures.
#include <gaitctl/daemon_client.hpp>
#include <gaitctl/monitor/readers.hpp>
#include <gaitctl/monitor/stream.hpp>
#include <json/value.hpp>
#include <rpc/robot_state.hpp>
#include <testing/fake_daemon.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

using namespace gaitctl::monitor;
using testing::FakeDaemon;
using Then = FakeDaemon::Answer::Then;

// The next message, which must be a T; a generous guard against a hung reader.
template <class T>
T next(Receiver<MonitorMsg>& messages) {
  auto got = messages.receive(std::chrono::seconds(30));
  EXPECT_EQ(got.status, Receiver<MonitorMsg>::Status::value);
  // After a timeout there is nothing to unpack, so a default T goes back. The expectations here
  // are non-fatal: the test carries on and fails on empty fields instead of reading an empty
  // optional.
  if (!got.value) return T{};
  EXPECT_TRUE(std::holds_alternative<T>(*got.value)) << "message kind " << got.value->index();
  // A message of another kind is used up as well, so the following call looks at the one after it.
  return std::holds_alternative<T>(*got.value) ? std::get<T>(std::move(*got.value)) : T{};
}

// params is spliced in as raw text, so it must already be valid JSON.
std::string notification(const std::string& method, const std::string& params) {
  return R"({"jsonrpc":"2.0","method":")" + method + R"(","params":)" + params + "}\n";
}

// The robot-state reader on a thread of its own, over a subscription to `gaitd`.
std::pair<Receiver<MonitorMsg>, std::thread> read_states_from(const FakeDaemon& gaitd) {
  auto [sender, messages] = make_channel<MonitorMsg>();
  auto client = gaitctl::DaemonClient::connect("gaitd", gaitd.path());
  // The request goes out before the thread starts, so the reader is handed a connection that is
  // already subscribed.
  EXPECT_TRUE(client && client->send_request(subscribe_request(10)));
  if (!client) return {std::move(messages), std::thread()};
  // The thread takes over the connection and the sending end; the test keeps just the receiving
  // end.
  return {std::move(messages),
          std::thread(read_robot_state, std::move(*client), std::move(sender))};
}

TEST(MonitorReaders, RobotStateReaderTakesStatesAndItsOwnReplyOnly) {
  FakeDaemon gaitd;
  rpc::RobotState state;
  state.policy = "walk";
  gaitd.on("robot.subscribe", [&](const rpc::Request& request) {
    // Three of these lines must yield no message: a reply with id 7, an error with id 1 and a
    // robot.state holding nothing but t. That is why the first message expected below is the full
    // state; taking the reply with id 7 would have delivered a result with walk "other" first.
    return FakeDaemon::Answer{
        R"({"jsonrpc":"2.0","id":7,"result":{"accepted":true,"walk":"other"}})"
        "\n"
        R"({"jsonrpc":"2.0","id":1,"error":{"code":1,"message":"no"}})"
        "\n" +
            notification("robot.state", R"({"t":1})") + rpc::robot_state_line(state) +
            FakeDaemon::result_line(request, json::Object{{"accepted", true}, {"walk", "walk"}}) +
            "\xc3\x28\n",
        Then::stall};
  });
  auto [messages, reader] = read_states_from(gaitd);
  EXPECT_EQ(next<rpc::RobotState>(messages).policy, "walk");
  EXPECT_EQ(next<rpc::SubscribeResult>(messages).walk, "walk");
  // The bytes c3 28 cause this ending: c3 opens a two-byte UTF-8 sequence and 28 cannot continue
  // it.
  EXPECT_EQ(next<msg::StreamEnded>(messages).text,
            "stream ended: stream did not contain valid UTF-8");
  reader.join();  // it never reconnects
}

// A line as long as the daemons allow still reads; one byte more ends the
// stream instead of growing the reader's buffer without end.
TEST(MonitorReaders, ALineLongerThanTheDaemonsLimitEndsTheStream) {
  rpc::RobotState state;
  state.policy = "walk";
  std::string longest = rpc::robot_state_line(state);
  longest.pop_back();  // its line feed
  // Spaces after a JSON value are still valid JSON, so padding changes the length and not the
  // content. The subtraction is unsigned, so the state line must not be longer than the limit to
  // begin with.
  longest.append(kMaxLineBytes - longest.size(), ' ');
  FakeDaemon gaitd;
  gaitd.on("robot.subscribe", [&](const rpc::Request&) {
    // The first line has exactly kMaxLineBytes bytes before its "\r\n", so a carriage return does
    // not count against the limit. The second has one space more and is the one that ends the
    // stream.
    return FakeDaemon::Answer{longest + "\r\n" + longest + " \n", Then::stall};
  });
  auto [messages, reader] = read_states_from(gaitd);
  EXPECT_EQ(next<rpc::RobotState>(messages).policy, "walk");
  EXPECT_EQ(next<msg::StreamEnded>(messages).text, "stream ended: a line longer than 65536 bytes");
  reader.join();
}

TEST(MonitorReaders, DepthReaderTakesAnyAnswerAndFramesThenReconnects) {
  FakeDaemon rangerd;
  rangerd.on("tof.stream", [](const rpc::Request&) {
    // The result is an array read by position: the first entry becomes accepted, the second sensor
    // and the last hz. Its id of 9 is not checked against the request. The last line, with a
    // string for seq, yields no message, so the closing error comes straight after frame 4.
    return FakeDaemon::Answer{R"({"jsonrpc":"2.0","id":9,"result":[true,"vl53",null,8,8,15]})"
                              "\n" +
                                  notification("tof.frame", R"({"seq":4,"rows":8,"cols":8})") +
                                  notification("tof.frame", R"({"seq":"x"})"),
                              Then::close};
  });
  auto [sender, messages] = make_channel<MonitorMsg>();
  // The reader connects again after each close, so a join here would not return; the thread is
  // detached instead.
  std::thread(read_tof_stream, rangerd.path(), std::move(sender)).detach();
  const auto answer = next<rpc::TofStreamResult>(messages);
  EXPECT_TRUE(answer.accepted);
  EXPECT_EQ(answer.sensor, "vl53");
  EXPECT_EQ(answer.hz, 15);
  EXPECT_EQ(next<rpc::TofFrame>(messages).seq, 4u);
  EXPECT_EQ(next<msg::TofError>(messages).text, "rangerd closed the depth stream");
  EXPECT_TRUE(next<rpc::TofStreamResult>(messages).accepted);  // connected again
}

TEST(MonitorReaders, PadReaderReportsRefusalsAndErrors) {
  FakeDaemon joyd;
  std::atomic<int> calls = 0;
  // The call count picks the answer: the first call gets an error, the second a refusal with a
  // reason, later ones an accepted tap that sends one report and closes.
  joyd.on("pad.input", [&](const rpc::Request& request) {
    ++calls;
    if (calls == 1) return FakeDaemon::Answer{FakeDaemon::error_line(request, 2, "tap busy")};
    if (calls == 2) {
      return FakeDaemon::Answer{
          FakeDaemon::result_line(request, json::Object{{"accepted", false}, {"reason", "full"}})};
    }
    return FakeDaemon::Answer{
        FakeDaemon::result_line(request, json::Object{{"accepted", true}}) +
            notification("pad.report", R"({"report":"detached","why":"gone"})"),
        Then::close};
  });
  auto [sender, messages] = make_channel<MonitorMsg>();
  std::thread(read_pad_tap, joyd.path(), std::move(sender)).detach();
  EXPECT_EQ(next<msg::PadError>(messages).text, "tap busy");
  EXPECT_EQ(next<msg::PadError>(messages).text, "full");
  // The accepted answer itself produces no message, so the report follows directly after the
  // refusal.
  const auto report = next<rpc::PadReport>(messages);
  EXPECT_TRUE(std::holds_alternative<rpc::pad_report::Detached>(report.report));
  EXPECT_EQ(next<msg::PadError>(messages).text, "joyd closed the pad tap");
}

TEST(MonitorReaders, HealthReaderWordsAnUnreadableAnswer) {
  FakeDaemon gaitd;
  std::atomic<int> calls = 0;
  gaitd.on("robot.health", [&](const rpc::Request& request) {
    ++calls;
    const json::Value result = calls == 1 ? json::Value(json::Object{{"degraded", true}})
                                          : json::Value(json::Object{{"healthy", true}});
    // The first line carries the string "2" as its id while the request carries the number 2, so
    // it is not the reply. Were it taken for one, the second poll would give another error for the
    // missing healthy field instead of a result.
    return FakeDaemon::Answer{R"({"jsonrpc":"2.0","id":"2","result":{}})"
                              "\n" +
                              FakeDaemon::result_line(request, result)};
  });
  auto [sender, messages] = make_channel<MonitorMsg>();
  std::thread(poll_robot_health, gaitd.path(), std::move(sender)).detach();
  EXPECT_EQ(next<msg::HealthError>(messages).text,
            "gaitd answered robot.health unreadably: missing field `healthy`");
  EXPECT_TRUE(next<rpc::HealthResult>(messages).healthy);
  const auto lines = gaitd.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], R"({"jsonrpc":"2.0","id":2,"method":"robot.health","params":{}})"
                      "\n");
}

TEST(MonitorReaders, CameraReaderFetchesOnlyWhileShownAndEndsWithItsControl) {
  FakeDaemon visord;
  auto [sender, messages] = make_channel<MonitorMsg>();
  auto [control, wanted] = make_channel<bool>();
  std::thread reader(fetch_camera_frames, visord.path(), std::move(sender), std::move(wanted));
  control.send(false);
  control.send(true);
  // The daemon has no handler for media.frame, and the text joins the JSON-RPC error code and its
  // message.
  EXPECT_EQ(next<msg::CameraError>(messages).text, "-32601: media.frame is not served");
  control.send(false);
  { auto gone = std::move(control); }
  // The sending end of the control channel was destroyed in the block above. The join returns
  // because the reader stops once that channel is closed; a reader that kept waiting would hang
  // the test here.
  reader.join();
}

}  // namespace
