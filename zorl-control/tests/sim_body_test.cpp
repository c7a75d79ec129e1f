/*
 * Checks a body that drives a simulator over the network, one JSON object per line in each
 * direction. The first tests cover the text alone: how requests are written and which replies are
 * read or refused. The others run a body against a scripted peer that hands out queued replies for
 * an operation and records connections and received text. Together they pin the life of a
 * connection: it is opened by the first call that needs it, begins with a hello, survives a
 * refused request, and is dropped after a transport failure or an unreadable reply, so the next
 * call starts with a hello again.
 */
#include "zorl_control/body/sim/sim_body.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "testing/sim_peer.hpp"
#include "zorl/log.hpp"

namespace zorl_control::sim {
namespace {

using namespace std::chrono_literals;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// The exact bytes expected at the start of a connection; tests compare received text with this
// plus the request that follows.
const std::string HELLO = "{\"op\":\"hello\",\"protocol\":1,\"joints\":15}\n";
const std::string IMU = "\"imu\":{\"gyro\":[0,0,0],\"gravity\":[0,0,-1],\"quat\":[1,0,0,0]}";

// The value is pasted in as raw JSON, so a quoted text such as "\"0\"" gives an array of strings.
// A count of 14 gives an array one short of what the reader accepts.
std::string fifteen(std::string_view value, std::size_t count = 15) {
  std::string out = "[";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ',';
    out += value;
  }
  return out + "]";
}

// Both arguments are raw JSON text. A non-empty rest must begin with its own comma, since it is
// placed straight after the imu member: ",\"tick\":7" yields ...},"tick":7}. It can also repeat a
// member to provoke the duplicate error.
std::string sensor_reply(std::string positions, std::string rest = "") {
  return "{\"positions\":" + positions + ",\"velocities\":" + fifteen("0") + "," + IMU + rest +
         "}\n";
}

// Folds success and failure into one string, so a single comparison shows the error text when a
// call unexpectedly fails.
std::string text_of(const io::BusResult<void>& result) {
  return result ? "ok" : result.error().text();
}

TEST(SimRequests, LinesAreCompactWithOpFirstAndOneLineFeed) {
  io::Joints targets{};
  targets.fill(0.5);
  // The special values pin the number format: negative zero keeps its sign, 1e-7 stays in exponent
  // form and 2.0 keeps its fraction. JSON has no NaN or infinity, so both go out as null and the
  // array still holds 15 entries.
  targets[0] = -0.0;
  targets[1] = 1e-7;
  targets[3] = NaN;
  targets[4] = std::numeric_limits<double>::infinity();
  targets[14] = 2.0;
  const std::vector<std::pair<SimCommand, std::string>> cases = {
      {Hello{}, HELLO},
      {Read{}, "{\"op\":\"read\"}\n"},
      {Slow{}, "{\"op\":\"slow\"}\n"},
      {Torque{true}, "{\"op\":\"torque\",\"on\":true}\n"},
      {Torque{false}, "{\"op\":\"torque\",\"on\":false}\n"},
      {Gain{65535}, "{\"op\":\"gain\",\"kp\":65535}\n"},
      {Write{targets},
       "{\"op\":\"write\",\"targets\":[-0.0,1e-7,0.5,null,null,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,"
       "0.5,2.0]}\n"},
  };
  for (const auto& [command, line] : cases) EXPECT_EQ(request_line(command), line);
}

TEST(SimReplies, ReadStrictlyWithTheReadersTexts) {
  struct Case {
    const char* label;
    std::string line;
    std::string error;  // empty: read
  };
  const std::vector<Case> cases = {
      {"integers are numbers too", sensor_reply(fifteen("1")), ""},
      {"unknown members are passed over", sensor_reply(fifteen("0"), ",\"tick\":7"), ""},
      {"white space around the object", "  " + sensor_reply(fifteen("0")) + " \r\n", ""},
      {"14 positions", sensor_reply(fifteen("0", 14)),
       "invalid length 14, expected an array of length 15"},
      {"a member twice", sensor_reply(fifteen("0"), ",\"positions\":" + fifteen("0")),
       "duplicate field `positions`"},
      {"characters after the object", sensor_reply(fifteen("0")) + "x", "trailing characters"},
      {"no imu", "{\"positions\":" + fifteen("0") + ",\"velocities\":" + fifteen("0") + "}",
       "missing field `imu`"},
      {"a text for a number", sensor_reply(fifteen("\"0\"")), "invalid type: string \"0\""},
      {"a reply of another protocol", "{\"ok\":true,\"state\":[1,2,3]}\n",
       "missing field `positions`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto reply = read_sensor_frame(c.line);
    if (c.error.empty()) {
      EXPECT_TRUE(reply) << reply.error().text;
    } else {
      ASSERT_FALSE(reply);
      // Only the beginning is compared, which leaves the reader free to add detail such as a
      // position after it.
      EXPECT_TRUE(reply.error().text.starts_with(c.error)) << reply.error().text;
    }
  }
  // Numbers are not interchangeable both ways: the table above accepts the integer 1 as a joint
  // position, but the protocol must be written as an integer, so 1.0 is refused although its value
  // is whole.
  auto hello = read_hello("{\"protocol\":1.0}");
  ASSERT_FALSE(hello);
  EXPECT_TRUE(hello.error().text.starts_with("invalid type: floating point `1.0`, expected u32"))
      << hello.error().text;
  auto slow = read_slow_frame("{\"volts\":7.4,\"temps_c\":" + fifteen("30") + "}");
  ASSERT_TRUE(slow) << slow.error().text;
  EXPECT_EQ(slow->volts, 7.4);
  // Index 14 is the last joint, so this shows the array was filled to its end.
  EXPECT_EQ(slow->temps_c[14], 30.0);
}

TEST(SimBody, FirstReadSaysHelloThenReadsOnOneConnection) {
  testing::SimPeer peer;
  io::Joints positions{};
  positions[3] = 0.25;
  peer.set_positions(positions);
  SimBody body(peer.addr());
  EXPECT_EQ(peer.connections(), 0u) << "building the body never touches the network";
  // The capture has to exist before the read, because connecting, and the log line about it,
  // happen inside that first call.
  zorl::log::Capture capture;
  auto frame = body.read();
  ASSERT_TRUE(frame) << frame.error().text();
  EXPECT_EQ(peer.connections(), 1u);
  // Hello and read arrive on the same connection in this order, from a single call to read().
  EXPECT_EQ(peer.received(0), HELLO + "{\"op\":\"read\"}\n");
  EXPECT_EQ(frame->positions, positions);
  EXPECT_EQ(frame->imu.gravity, (std::array<double, 3>{0.0, 0.0, -1.0}));
  const auto connected = capture.with_message("simulated body");
  ASSERT_EQ(connected.size(), 1u);
  EXPECT_EQ(connected[0].level, zorl::log::Level::info);
  EXPECT_EQ(*connected[0].field("addr"), peer.addr());
  EXPECT_EQ(*connected[0].field("protocol"), "1");

  // A different operation reuses the open connection: no second connection and no second log line.
  ASSERT_TRUE(body.read_slow());
  EXPECT_EQ(peer.connections(), 1u);
  EXPECT_EQ(capture.with_message("simulated body").size(), 1u);
}

TEST(SimBody, AnswersWithoutTheSimulatorWhatItHasNoFeatureFor) {
  testing::SimPeer peer;
  SimBody body(peer.addr());
  zorl::log::Capture capture;
  // An id far above the 15 joints is accepted too, as the call only logs and never contacts the
  // peer.
  for (std::uint8_t id : {11, 200}) EXPECT_TRUE(body.reboot_servo(id));
  EXPECT_EQ(peer.connections(), 0u);
  const auto reboots = capture.with_message("reboot of a simulated servo: nothing to do");
  ASSERT_EQ(reboots.size(), 2u);
  EXPECT_EQ(reboots[0].level, zorl::log::Level::debug);
  EXPECT_EQ(*reboots[1].field("id"), "200");
  EXPECT_TRUE(body.imu_converged());
  EXPECT_TRUE(body.reports_velocity());
  EXPECT_FALSE(body.reports_effort());
  EXPECT_FALSE(body.feetech_snapshot());
  EXPECT_EQ(body.last_sync_read_trace(), nullptr);
  EXPECT_FALSE(body.status_flags());
  EXPECT_EQ(body.stale_joints(), io::StaleJoints{});
  EXPECT_EQ(body.imu_stale_counts(), (io::ImuStaleCounts{0, 0}));
}

TEST(SimBody, NaNTargetGoesOutAsNull) {
  testing::SimPeer peer;
  SimBody body(peer.addr());
  io::Joints targets{};
  targets.fill(0.5);
  // Only the entry at index 7 becomes null; the other 14 targets are still sent. This also shows
  // that a write can be the first call and is preceded by a hello.
  targets[7] = NaN;
  ASSERT_TRUE(body.write_targets(targets));
  EXPECT_EQ(peer.received(0),
            HELLO +
                "{\"op\":\"write\",\"targets\":[0.5,0.5,0.5,0.5,0.5,0.5,0.5,null,0.5,0.5,0.5,"
                "0.5,0.5,0.5,0.5]}\n");
}

TEST(SimBody, CurrentsOnlyWhileTheRepliesCarryThem) {
  testing::SimPeer peer;
  SimBody body(peer.addr());
  // Two replies are queued for three reads; the third gets the peer's ordinary reply. Effort
  // reporting follows the latest reply: -3.5 mA turns it on, while a null turns it off and leaves
  // the current at 0.0 rather than the old -3.5.
  peer.reply_next("read", sensor_reply(fifteen("0"), ",\"currents_ma\":" + fifteen("-3.5")));
  peer.reply_next("read", sensor_reply(fifteen("0"), ",\"currents_ma\":null"));
  std::vector<std::pair<bool, double>> seen;
  for (int i = 0; i < 3; ++i) {
    auto frame = body.read();
    ASSERT_TRUE(frame) << frame.error().text();
    seen.emplace_back(body.reports_effort(), frame->currents_ma[0]);
  }
  EXPECT_EQ(seen, (std::vector<std::pair<bool, double>>{{true, -3.5}, {false, 0.0}, {false, 0.0}}));
}

TEST(SimBody, UnreadableRepliesDropTheConnectionAndTheNextCallSaysHelloAgain) {
  struct Case {
    const char* label;
    const char* op;
    std::string reply;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"14 positions", "read", sensor_reply(fifteen("0", 14)),
       "bus transaction failed: read answered with something this cannot read: invalid length 14, "
       "expected an array of length 15"},
      {"a member twice", "slow", "{\"volts\":7.4,\"volts\":7.5,\"temps_c\":" + fifteen("3") + "}\n",
       "bus transaction failed: slow answered with something this cannot read: duplicate field "
       "`volts`"},
      {"an ack of another kind", "read", "{\"error\":null}\n",
       "bus transaction failed: read answered with something this cannot read: missing field "
       "`positions`"},
      {"no JSON at all", "read", "OK 15 joints\n",
       "bus transaction failed: read answered with something this cannot read: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing::SimPeer peer;
    SimBody body(peer.addr());
    // The reply is queued for one operation only, so the hello before it succeeds and the failure
    // belongs to the request under test.
    peer.reply_next(c.op, c.reply);
    auto failed =
        std::string(c.op) == "read" ? body.read().error().text() : body.read_slow().error().text();
    EXPECT_TRUE(failed.starts_with(c.error)) << failed;
    EXPECT_FALSE(body.connected());
    ASSERT_TRUE(body.read());
    // The failing call used connection 0 and the recovery opened connection 1. Its text begins
    // with a hello, so nothing of the earlier exchange carries over.
    EXPECT_EQ(peer.connections(), 2u);
    EXPECT_EQ(peer.received(1), HELLO + "{\"op\":\"read\"}\n");
  }
}

TEST(SimBody, TransportFailuresNameTheRequest) {
  struct Case {
    const char* label;
    // Runs after the body is built but before its first call, which still precedes any connection.
    std::function<void(testing::SimPeer&)> script;
    std::string error_start;
  };
  const std::vector<Case> cases = {
      {"closed instead of a reply", [](auto& p) { p.close_on("read"); },
       "bus transaction failed: the simulator closed the connection during read"},
      {"closed instead of a hello", [](auto& p) { p.close_on("hello"); },
       "bus transaction failed: the simulator closed the connection during hello"},
      {"a reply later than 200 ms", [](auto& p) { p.reply_late("read", 400ms); },
       "bus transaction failed: waiting for read: "},
      {"a line cut short by the end of the stream",
       [](auto& p) { p.close_on("read", "{\"positions\":[0,"); },
       "bus transaction failed: read answered with something this cannot read: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing::SimPeer peer;
    SimBody body(peer.addr());
    c.script(peer);
    // One read covers both stages. A connection closed during the hello is reported as hello, not
    // as the read that caused it, and a reply delayed by 400 ms overruns the 200 ms wait.
    auto failed = body.read();
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().text().starts_with(c.error_start)) << failed.error().text();
    EXPECT_FALSE(body.connected());
  }
}

TEST(SimBody, ProtocolMismatchFailsEveryCallUntilTheSimulatorAgrees) {
  testing::SimPeer peer;
  SimBody body(peer.addr());
  // Two mismatching hellos are queued for the two failing calls below; the third call gets the
  // peer's ordinary hello, which agrees.
  peer.reply_next("hello", "{\"protocol\":2}\n");
  peer.reply_next("hello", "{\"protocol\":2}\n");
  const std::string mismatch =
      "bus transaction failed: the simulator speaks protocol 2 and this daemon speaks 1 — one of "
      "the two is out of date, and they are in different repositories";
  zorl::log::Capture capture;
  EXPECT_EQ(body.read().error().text(), mismatch);
  // A different operation meets the same mismatch, because each call without a connection has to
  // get through the hello first.
  EXPECT_EQ(text_of(body.set_torque(true)), mismatch);
  EXPECT_FALSE(body.connected());
  // Two failed calls in a row count as one outage and so give one warning.
  EXPECT_EQ(capture.with_message("no simulated body; retrying every tick until it answers").size(),
            1u);
  EXPECT_TRUE(body.read());
  EXPECT_EQ(peer.connections(), 3u);
  // Neither the first read nor the torque request was ever sent: after a mismatching hello the
  // call ends. Three connections carry three hellos, and only the last goes on to a request.
  EXPECT_EQ(peer.ops(), (std::vector<std::string>{"hello", "hello", "hello", "read"}));
}

TEST(SimBody, RefusalFailsTheCallAndKeepsTheConnection) {
  struct Case {
    const char* op;
    std::function<io::BusResult<void>(SimBody&)> call;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"gain", [](SimBody& b) { return b.set_position_gain(400); },
       "bus transaction failed: the simulator refused the position gain: x"},
      {"torque", [](SimBody& b) { return b.set_torque(true); },
       "bus transaction failed: the simulator refused torque on: x"},
      {"torque", [](SimBody& b) { return b.set_torque(false); },
       "bus transaction failed: the simulator refused torque off: x"},
      {"write", [](SimBody& b) { return b.write_targets(io::Joints{}); },
       "bus transaction failed: the simulator refused the joint targets: x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    testing::SimPeer peer;
    SimBody body(peer.addr());
    // An error text in a well-formed ack is an answer, not a broken exchange. The tests above drop
    // the connection; here it must stay, and no outage may be logged.
    peer.reply_next(c.op, "{\"error\":\"x\"}\n");
    zorl::log::Capture capture;
    EXPECT_EQ(text_of(c.call(body)), c.error);
    EXPECT_TRUE(body.connected());
    EXPECT_TRUE(
        capture.with_message("no simulated body; retrying every tick until it answers").empty());
    ASSERT_TRUE(body.read());
    EXPECT_EQ(peer.connections(), 1u);
    // A single hello shows that the read after the refusal went over the connection already open.
    EXPECT_EQ(peer.ops(), (std::vector<std::string>{"hello", c.op, "read"}));
  }
}

TEST(SimBody, AckWithoutAnErrorTextIsSuccess) {
  testing::SimPeer peer;
  SimBody body(peer.addr());
  // A missing error, a null one and an unknown extra member all count as success.
  for (const char* ack : {"{}\n", "{\"error\":null}\n", "{\"error\":null,\"took_us\":12}\n"}) {
    peer.reply_next("gain", ack);
    EXPECT_EQ(text_of(body.set_position_gain(200)), "ok") << ack;
  }
  // An error that is neither null nor text is not taken as a refusal with text "7"; the whole
  // reply is unreadable instead.
  peer.reply_next("gain", "{\"error\":7}\n");
  const std::string failed = text_of(body.set_position_gain(200));
  EXPECT_TRUE(
      failed.starts_with("bus transaction failed: gain answered with something this "
                         "cannot read: invalid type: integer `7`"))
      << failed;
}

TEST(SimBody, OneWarningPerOutage) {
  testing::SimPeer peer;
  peer.stop_listening();
  SimBody body(peer.addr());
  zorl::log::Capture capture;
  const std::string warning = "no simulated body; retrying every tick until it answers";
  // Every failed attempt returns its own error to the caller, while the log gets one line for all
  // ten.
  for (int i = 0; i < 10; ++i) {
    auto failed = body.read();
    ASSERT_FALSE(failed);
    ASSERT_TRUE(std::holds_alternative<io::BusError::Port>(failed.error().kind()));
    EXPECT_EQ(failed.error().text(), "serial port " + peer.addr() + ": Connection refused");
  }
  auto warned = capture.with_message(warning);
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].level, zorl::log::Level::warn);
  EXPECT_EQ(*warned[0].field("addr"), peer.addr());
  EXPECT_EQ(*warned[0].field("error"), "serial port " + peer.addr() + ": Connection refused");

  peer.listen_again();
  // A successful connection ends the outage and arms the warning again.
  ASSERT_TRUE(body.read());
  EXPECT_EQ(capture.with_message("simulated body").size(), 1u);
  peer.stop_listening();
  // The first of these reads must fail even though the body was connected just before. The three
  // failures add one warning, 1 + 1 = 2.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(body.read());
  EXPECT_EQ(capture.with_message(warning).size(), 2u) << "a new outage warns again";
}

TEST(SimBody, AddressesThatCannotBeUsedArePortFailures) {
  // No colon at all, nothing after the colon, and a service name where a number is needed. The
  // constructor accepts each; the failure appears at the first read, with the address echoed
  // unchanged as the path.
  for (const char* addr : {"no-port-here", "127.0.0.1:", "127.0.0.1:http"}) {
    SimBody body(addr);
    auto failed = body.read();
    ASSERT_FALSE(failed) << addr;
    const auto* port = std::get_if<io::BusError::Port>(&failed.error().kind());
    ASSERT_NE(port, nullptr) << addr;
    EXPECT_EQ(port->path, addr);
    EXPECT_FALSE(port->source.empty());
  }
}

}  // namespace
}  // namespace zorl_control::sim
