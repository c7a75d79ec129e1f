// The request side of a connection, over a real Unix socket.
#include "server_test_peer.hpp"

#include "gaitd/api/server_dispatch.hpp"
#include "gaitd/seam/native_bus_report.hpp"
#include "json/writer.hpp"

#include <zorl/log.hpp>

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

namespace gaitd {
namespace {

using test::hello_reply;
using test::hello_request;
using test::LineClient;
using test::ServerRig;

constexpr const char* kTooLarge =
    R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"request too large"}})";

// A hello call padded with spaces to exactly `size` bytes.
std::string hello_of_size(std::size_t size, int id) {
  std::string line = hello_request(id);
  line.append(size - line.size(), ' ');
  return line;
}

struct LineCase {
  const char* name;
  std::string sent;   // bytes, line feeds included
  std::string reply;  // the expected reply line, or empty for none

  friend void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }
};

// One daemon serves every case, each on a connection of its own.
class RequestLines : public ::testing::TestWithParam<LineCase> {
 protected:
  static void SetUpTestSuite() { rig_ = new ServerRig(); }
  static void TearDownTestSuite() {
    delete rig_;
    rig_ = nullptr;
  }
  static ServerRig* rig_;
};

ServerRig* RequestLines::rig_ = nullptr;

// Each case is followed by a hello call: the next line the client reads is
// either the case's reply or, when it gets none, the hello reply.
TEST_P(RequestLines, GetTheirReplyOrNone) {
  LineClient client(rig_->socket_path());
  const auto& c = GetParam();
  client.send(c.sent);
  if (!c.reply.empty()) {
    EXPECT_EQ(client.read_line(), c.reply);
  }
  EXPECT_EQ(client.call(hello_request(99)), hello_reply(99));
}

INSTANTIATE_TEST_SUITE_P(
    Framing, RequestLines,
    ::testing::Values(
        LineCase{"hello", hello_request(1) + "\n", hello_reply(1)},
        LineCase{"crlf", hello_request(2) + "\r\n", hello_reply(2)},
        LineCase{"line_of_the_limit_is_read", hello_of_size(65'536, 3) + "\n", hello_reply(3)},
        LineCase{"limit_with_crlf", hello_of_size(65'536, 4) + "\r\n", hello_reply(4)},
        LineCase{"one_byte_over", hello_of_size(65'537, 5) + "\n", kTooLarge},
        LineCase{"far_over", std::string(1'000'000, 'x') + "\n", kTooLarge},
        LineCase{"long_white_space", std::string(70'000, ' ') + "\n", ""},
        LineCase{"blank_lines", "\n\r\n \t \n", ""},
        LineCase{
            "garbage", "abc\n",
            R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"expected value at line 1 column 1"}})"},
        LineCase{
            "missing_method",
            R"({"jsonrpc":"2.0","id":1})"
            "\n",
            R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"missing field `method` at line 1 column 24"}})"},
        LineCase{
            "bad_id",
            R"({"jsonrpc":"2.0","id":-1,"method":"hello"})"
            "\n",
            R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"data did not match any variant of untagged enum Id at line 1 column 24"}})"},
        LineCase{"array_form",
                 R"(["2.0",5,"hello",{"api_version":40}])"
                 "\n",
                 hello_reply(5)},
        LineCase{
            "unknown_method_call",
            R"({"jsonrpc":"2.0","id":"a7","method":"robot.state"})"
            "\n",
            R"({"jsonrpc":"2.0","id":"a7","error":{"code":-32601,"message":"unknown method robot.state"}})"},
        LineCase{
            "unfit_params_call",
            R"({"jsonrpc":"2.0","id":6,"method":"hello","params":{}})"
            "\n",
            R"({"jsonrpc":"2.0","id":6,"error":{"code":-32602,"message":"missing field `api_version`"}})"},
        LineCase{"unknown_notification",
                 R"({"jsonrpc":"2.0","method":"nope"})"
                 "\n",
                 ""},
        LineCase{"unfit_notification",
                 R"({"jsonrpc":"2.0","method":"robot.move","params":{"vx":"fast"}})"
                 "\n",
                 ""},
        LineCase{
            "not_served",
            R"({"jsonrpc":"2.0","id":7,"method":"net.status"})"
            "\n",
            R"({"jsonrpc":"2.0","id":7,"error":{"code":-32601,"message":"net.status is not served by gaitd"}})"},
        LineCase{
            "bus_status_without_report",
            R"({"jsonrpc":"2.0","id":8,"method":"robot.busStatus"})"
            "\n",
            R"({"jsonrpc":"2.0","id":8,"error":{"code":-32600,"message":"native bus report is not available in this mode"}})"},
        LineCase{
            "bus_command_outside_commissioning",
            R"({"jsonrpc":"2.0","id":9,"method":"robot.busCommand","params":{"action":"relax"}})"
            "\n",
            R"({"jsonrpc":"2.0","id":9,"error":{"code":-32600,"message":"raw bus commands require the running gaitd commissioning mode"}})"},
        LineCase{"bus_methods_without_id",
                 R"({"jsonrpc":"2.0","method":"robot.busStatus"})"
                 "\n"
                 R"({"jsonrpc":"2.0","method":"robot.busCommand","params":{"action":"relax"}})"
                 "\n"
                 R"({"jsonrpc":"2.0","method":"robot.rawSubscribe"})"
                 "\n",
                 ""},
        LineCase{
            "raw_subscribe_unknown_field",
            R"({"jsonrpc":"2.0","id":10,"method":"robot.rawSubscribe","params":{"x":1}})"
            "\n",
            R"({"jsonrpc":"2.0","id":10,"error":{"code":-32602,"message":"unknown field `x`, there are no fields"}})"},
        LineCase{
            "raw_subscribe_long_array",
            R"({"jsonrpc":"2.0","id":11,"method":"robot.rawSubscribe","params":[1,2]})"
            "\n",
            R"({"jsonrpc":"2.0","id":11,"error":{"code":-32602,"message":"invalid length 2, expected fewer elements in array"}})"},
        LineCase{
            "raw_subscribe_wrong_kind",
            R"({"jsonrpc":"2.0","id":12,"method":"robot.rawSubscribe","params":5})"
            "\n",
            R"({"jsonrpc":"2.0","id":12,"error":{"code":-32602,"message":"invalid type: integer `5`, expected struct RawSubscribeParams"}})"},
        LineCase{
            "subscribe_without_params",
            R"({"jsonrpc":"2.0","id":13,"method":"robot.subscribe"})"
            "\n",
            R"({"jsonrpc":"2.0","id":13,"error":{"code":-32602,"message":"invalid type: null, expected struct SubscribeParams"}})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Connection, LastLineWithoutLineFeedIsAnsweredBeforeTheEnd) {
  ServerRig rig;
  LineClient client(rig.socket_path());
  client.send(hello_request(1));
  client.shutdown_write();
  std::vector<std::string> rest;
  EXPECT_TRUE(client.wait_closed(&rest));
  EXPECT_EQ(rest, std::vector<std::string>{hello_reply(1)});
}

TEST(Connection, InvalidUtf8ClosesWithoutReply) {
  zorl::log::Capture log;
  ServerRig rig;
  LineClient client(rig.socket_path());
  client.send(hello_request(1) + "\n{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"he\xffllo\"}\n" +
              hello_request(3) + "\n");
  std::vector<std::string> rest;
  EXPECT_TRUE(client.wait_closed(&rest));
  EXPECT_EQ(rest, std::vector<std::string>{hello_reply(1)});
  ASSERT_TRUE(test::eventually([&] { return !log.with_message("connection ended").empty(); }));
  const auto ended = log.with_message("connection ended");
  EXPECT_EQ(ended[0].level, zorl::log::Level::debug);
  EXPECT_EQ(ended[0].field("error"), "stream did not contain valid UTF-8");
}

TEST(Connection, EndOfInputEndsQuietly) {
  zorl::log::Capture log;
  {
    ServerRig rig;
    LineClient client(rig.socket_path());
    EXPECT_EQ(client.call(hello_request(1)), hello_reply(1));
    client.shutdown_write();
    EXPECT_TRUE(client.wait_closed());
  }
  EXPECT_TRUE(log.with_message("connection ended").empty());
}

TEST(Connection, RepliesFollowTheOrderOfPipelinedCalls) {
  ServerRig rig;
  LineClient client(rig.socket_path());
  std::string burst;
  for (int id = 1; id <= 200; ++id) burst += hello_request(id) + "\n";
  client.send(burst);
  for (int id = 1; id <= 200; ++id) ASSERT_EQ(client.read_line(), hello_reply(id));
}

TEST(Connection, ControlRequestsAreLoggedWithThePeer) {
  zorl::log::Capture log;
  ServerRig rig;
  LineClient client(rig.socket_path());
  for (const char* line : {
           R"({"jsonrpc":"2.0","id":1,"method":"robot.relax"})",
           R"({"jsonrpc":"2.0","id":2,"method":"robot.busCommand","params":{"action":"relax"}})",
           R"({"jsonrpc":"2.0","id":3,"method":"robot.busCommand","params":{"action":"move"}})",
           R"({"jsonrpc":"2.0","id":4,"method":"robot.stop"})",
       }) {
    client.call(line);
  }
  // A notification is logged too, and then ignored.
  client.send_line(R"({"jsonrpc":"2.0","method":"robot.busCommand","params":{"action":"relax"}})");
  client.call(hello_request(5));
  const auto logged = log.with_message("control request received (not execution confirmation)");
  ASSERT_EQ(logged.size(), 3u);
  EXPECT_EQ(logged[0].level, zorl::log::Level::warn);
  EXPECT_EQ(logged[0].field("method"), "robot.relax");
  EXPECT_EQ(logged[1].field("method"), "robot.busCommand");
  EXPECT_EQ(logged[2].field("method"), "robot.busCommand");
  EXPECT_EQ(logged[0].field("peer_uid"), std::to_string(::getuid()));
  EXPECT_EQ(logged[0].field("peer_pid"), std::to_string(::getpid()));
}

TEST(Connection, NotificationsBecomeIntents) {
  ServerRig rig;
  LineClient client(rig.socket_path());
  client.send_line(R"({"jsonrpc":"2.0","method":"robot.move","params":{"vx":0.2,"vyaw":0.5}})");
  client.call(hello_request(1));
  const auto velocity = rig.intents().velocity.load();
  ASSERT_NE(velocity, nullptr);
  EXPECT_EQ(velocity->vx, 0.2);
  EXPECT_EQ(velocity->vy, 0.0);
  EXPECT_EQ(velocity->vyaw, 0.5);
}

TEST(ReadOnlyConnection, RefusesMotorCallsAndDropsNotifications) {
  ServerRig rig({.read_only = true});
  LineClient client(rig.socket_path());
  const std::string refused =
      R"(,"error":{"code":-32600,"message":")" + std::string(kReadOnlyMessage) + "\"}}";
  EXPECT_EQ(client.call(R"({"jsonrpc":"2.0","id":1,"method":"robot.mode"})"),
            R"({"jsonrpc":"2.0","id":1)" + refused);
  EXPECT_EQ(client.call(R"({"jsonrpc":"2.0","id":2,"method":"net.status"})"),
            R"({"jsonrpc":"2.0","id":2)" + refused);
  EXPECT_EQ(client.call(R"({"jsonrpc":"2.0","id":3,"method":"robot.move","params":{}})"),
            R"({"jsonrpc":"2.0","id":3)" + refused);
  EXPECT_EQ(client.call(hello_request(4)), hello_reply(4));
  EXPECT_EQ(client.call(R"({"jsonrpc":"2.0","id":5,"method":"robot.health"})")
                .rfind(R"({"jsonrpc":"2.0","id":5,"result":{)", 0),
            0u);

  client.send_line(R"({"jsonrpc":"2.0","method":"robot.move","params":{"vx":0.2}})");
  client.call(hello_request(6));
  const auto velocity = rig.intents().velocity.load();
  EXPECT_TRUE(velocity == nullptr || velocity->vx == 0.0);
}

TEST(ReadOnlyConnection, RefusedSubscriptionsStreamNothing) {
  ServerRig rig({.read_only = true});
  LineClient client(rig.socket_path());
  const std::string refused =
      R"(,"error":{"code":-32600,"message":")" + std::string(kReadOnlyMessage) + "\"}}";
  EXPECT_EQ(client.call(R"({"jsonrpc":"2.0","id":1,"method":"robot.subscribe","params":{}})"),
            R"({"jsonrpc":"2.0","id":1)" + refused);
  EXPECT_EQ(client.call(R"({"jsonrpc":"2.0","id":2,"method":"chorale.subscribe"})"),
            R"({"jsonrpc":"2.0","id":2)" + refused);
  EXPECT_EQ(rig.shared().state_tx.receiver_count(), 0u);
  EXPECT_EQ(rig.shared().chorale_tx.receiver_count(), 0u);
}

TEST(CommissioningConnection, StopAndRelaxBecomeBusRelax) {
  ServerRig rig({.commissioning = true});
  LineClient client(rig.socket_path());
  const char* bus_answer =
      R"(,"error":{"code":-32600,"message":"raw bus commands require the running gaitd commissioning mode"}})";
  EXPECT_EQ(client.call(R"({"jsonrpc":"2.0","id":3,"method":"robot.stop"})"),
            std::string(R"({"jsonrpc":"2.0","id":3)") + bus_answer);
  EXPECT_EQ(client.call(R"({"jsonrpc":"2.0","id":4,"method":"robot.relax"})"),
            std::string(R"({"jsonrpc":"2.0","id":4)") + bus_answer);
  client.send_line(R"({"jsonrpc":"2.0","method":"robot.stop"})");
  EXPECT_EQ(client.call(hello_request(5)), hello_reply(5));
}

TEST(BusStatus, AnswersWithTheBusReport) {
  ServerRig rig;
  rig.shared().bus_report.emplace(json::Object{
      {"build", "b"}, {"mode", "motion"}, {"phase", "waiting_for_bus"}, {"port", "/dev/ttyS2"}});
  rig.shared().commissioning_status.emplace(json::Object{{"session", true}});
  LineClient client(rig.socket_path());
  EXPECT_EQ(
      client.call(R"({"jsonrpc":"2.0","id":1,"method":"robot.busStatus"})"),
      R"({"jsonrpc":"2.0","id":1,"result":{"build":"b","mode":"motion","phase":"waiting_for_bus","port":"/dev/ttyS2"}})");
}

// Which source `robot.busStatus` answers from: a start-up or error status
// before the native report, the report before any other status.
TEST(BusStatus, PrefersAStartingServiceThenTheReportThenAnyStatus) {
  struct Case {
    const char* status_phase;  // null: no status published
    bool report;
    const char* result;
  };
  const Case cases[] = {
      {"waiting_for_bus", true, R"({"phase":"waiting_for_bus"})"},
      {"configuring_bus", true, R"({"phase":"configuring_bus"})"},
      {"configuration_error", true, R"({"phase":"configuration_error"})"},
      {"control", true, "report"},
      {nullptr, true, "report"},
      {"control", false, R"({"phase":"control"})"},
      {"read_only", false, R"({"phase":"read_only"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status_phase ? c.status_phase : "no status");
    ServerRig rig;
    if (c.status_phase) rig.shared().bus_report.emplace(json::Object{{"phase", c.status_phase}});
    commissioning::NativeBusReport report;
    report.phase = "ready";
    report.device_communication =
        feetech_read_only::new_device_communication(std::vector<std::uint8_t>{});
    if (c.report) rig.shared().native_report.emplace(report);
    const std::string result =
        c.result == std::string_view("report") ? json::to_string(to_value(report)) : c.result;
    LineClient client(rig.socket_path());
    EXPECT_EQ(client.call(R"({"jsonrpc":"2.0","id":1,"method":"robot.busStatus"})"),
              R"({"jsonrpc":"2.0","id":1,"result":)" + result + "}");
  }
}

}  // namespace
}  // namespace gaitd
