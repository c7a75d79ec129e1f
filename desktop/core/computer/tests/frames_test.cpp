#include "corvane/computer/frames.hpp"

#include <gtest/gtest.h>

#include "corvane/computer/transport.hpp"
#include "corvane/json_text.hpp"

namespace corvane::computer::transport {
namespace {

using nlohmann::json;

std::string error_of(const Result<Url>& result) { return result ? "" : result.error().text; }

TEST(RelayUrl, OnlyTheCurrentRelaysComputerEndpointIsAllowed) {
  const std::string id256(256, 'a');
  for (const std::string& accepted : std::vector<std::string>{"wss://relay.test/p/abcdefgh/api/computer/agent",
        "wss://relay.test:443/p/abcdefgh/api/computer/agent",
        "wss://relay.test:16667/p/Ab-_0123/api/computer/agent",
        "wss://relay.test/p/" + id256 + "/api/computer/agent"}) {
    const auto url = relay_url_allowed(accepted, "relay.test");
    ASSERT_TRUE(url.has_value()) << accepted;
    EXPECT_EQ(url->host, "relay.test");
    EXPECT_EQ(url->path, accepted.substr(accepted.find("/p/")));
  }
  for (const std::string& refused : std::vector<std::string>{"wss://relay.test:8443/p/abcdefgh/api/computer/agent",
        "wss://relay.test/p/abcdefgh/api/computer/agent/",
        "wss://relay.test/p/abcdefgh/api/computer/agent?x=1",
        "wss://relay.test/p/abcdefgh/api/computer/agent#top",
        "wss://me@relay.test/p/abcdefgh/api/computer/agent",
        "wss://me:pw@relay.test/p/abcdefgh/api/computer/agent",
        "wss://relay.test/p/abc/api/computer/agent",
        "wss://relay.test/p/" + id256 + "a/api/computer/agent",
        "wss://relay.test/p/abcd.efgh/api/computer/agent",
        "wss://other.test/p/abcdefgh/api/computer/agent",
        "wss://relay.test/api/p/abcdefgh/computer/agent",
        "wss://relay.test/p/abcdefgh/api/computer",
        "ws://relay.test/p/abcdefgh/api/computer/agent",
        "https://relay.test/p/abcdefgh/api/computer/agent"})
    EXPECT_EQ(error_of(relay_url_allowed(refused, "relay.test")), "只允许当前中转的电脑连接")
        << refused;
  EXPECT_EQ(error_of(relay_url_allowed("not a url", "relay.test")), "电脑连接地址无效");
}

TEST(RelayFrames, CloseTextsNameTheReasonCodeAndText) {
  struct Case {
    std::optional<ws::CloseFrame> close;
    std::string text;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "盒子关闭了电脑连接，请稍后重试"},
      {ws::CloseFrame{1008, ""}, "盒子拒绝了此次连接，请稍后重试（关闭码 1008）"},
      {ws::CloseFrame{4001, "request denied"},
       "连接凭证已失效或登录账号已变化，请稍后重试（关闭码 4001：request denied）"},
      {ws::CloseFrame{4002, "hello timeout"}, "连接确认超时，请稍后重试（关闭码 4002：hello timeout）"},
      {ws::CloseFrame{4003, "invalid hello"},
       "盒子不接受此次连接请求，请稍后重试（关闭码 4003：invalid hello）"},
      {ws::CloseFrame{4004, "device identity unavailable"},
       "盒子暂时无法确认设备身份，请稍后重试（关闭码 4004：device identity unavailable）"},
      {ws::CloseFrame{4001, "Request Denied"},
       "盒子拒绝了此次连接，请稍后重试（关闭码 4001：Request Denied）"},
  };
  for (const auto& item : cases) EXPECT_EQ(close_reason_text(item.close), item.text);
}

TEST(RelayFrames, BuiltFramesAreWrittenInByteOrder) {
  EXPECT_EQ(*json_text(hello_frame({}, "C", "T")),
            R"({"allowedApps":[],"computerId":"C","connectToken":"T","enabled":true,)"
            R"("kind":"hello","platform":"windows","v":1})");
  EXPECT_EQ(*json_text(stop_response(json{{"id", "r1"}, {"operation", "stop"}})),
            R"({"id":"r1","kind":"response","ok":true,"result":{"stopped":true},"v":1})");
  EXPECT_EQ(stop_response(json{{"operation", "stop"}})["id"], nullptr);
}

TEST(RelayFrames, ReceivedMessagesAreSortedOrRefusedWithTheirText) {
  const auto text = [](std::string data) { return ws::Message{.kind = ws::Kind::text, .data = data}; };
  struct Case {
    ws::Message message;
    std::string outcome;  // the kind taken, or the text
  };
  const std::vector<Case> cases = {
      {ws::Message{.kind = ws::Kind::ping}, "ignore"},
      {ws::Message{.kind = ws::Kind::pong}, "ignore"},
      {ws::Message{.kind = ws::Kind::close}, "closed"},
      {ws::Message{.kind = ws::Kind::binary, .data = "{}"}, "电脑连接收到无效消息"},
      {text("{"), "电脑指令格式无效"},
      {text(R"({"v":1,"kind":"request","kind":"log_ack"})"), "电脑指令格式无效"},
      {text(R"({"v":1,"kind":"request","args":{"a":1,"a":2}})"), "电脑指令格式无效"},
      {text("[1]"), "电脑协议版本无效"},
      {text(R"({"v":2,"kind":"request"})"), "电脑协议版本无效"},
      {text(R"({"v":1.0,"kind":"request"})"), "电脑协议版本无效"},
      {text(R"({"v":"1","kind":"request"})"), "电脑协议版本无效"},
      {text(R"({"v":1,"kind":"hello_ack"})"), "电脑协议无效"},
      {text(R"({"v":1})"), "电脑协议无效"},
      {text(R"({"v":1,"kind":"request"})"), "request"},
      {text(R"({"kind":"log_ack","v":1})"), "log_ack"},
  };
  for (const auto& item : cases) {
    const auto served = classify_served(item.message);
    std::string outcome;
    if (!served) outcome = served.error().text;
    else
      switch (served->kind) {
        case Served::Kind::ignore: outcome = "ignore"; break;
        case Served::Kind::closed: outcome = "closed"; break;
        case Served::Kind::log_ack: outcome = "log_ack"; break;
        case Served::Kind::request: outcome = "request"; break;
      }
    EXPECT_EQ(outcome, item.outcome) << item.message.data;
  }
}

TEST(RelayFrames, AHelloAckMustNameAllThreeIdentitiesExactly) {
  const Identity expected{"C", "acct", "dev"};
  const auto judged = [&](std::string data, Identity wanted) {
    const auto result = judge_hello_ack({.kind = ws::Kind::text, .data = data}, wanted);
    return result ? std::string("accepted") : result.error().text;
  };
  const std::string refused = "盒子未确认此电脑的授权连接";
  EXPECT_EQ(judged(R"({"v":1,"kind":"hello_ack","computerId":"C","accountId":"acct","deviceId":"dev","x":1})",
                   expected),
            "accepted");
  EXPECT_EQ(judged(R"({"v":1,"kind":"hello_ack","computerId":"C","accountId":"ACCT","deviceId":"dev"})",
                   expected),
            refused);
  EXPECT_EQ(judged(R"({"v":1.0,"kind":"hello_ack","computerId":"C","accountId":"acct","deviceId":"dev"})",
                   expected),
            refused);
  EXPECT_EQ(judged(R"({"v":1,"kind":"hello_ack","computerId":"C","accountId":"acct"})", expected),
            refused);
  EXPECT_EQ(judged(R"({"v":1,"kind":"hello_ack","computerId":"","accountId":"acct","deviceId":"dev"})",
                   {"", "acct", "dev"}),
            refused);
  EXPECT_EQ(judged(R"({"v":1,"kind":"hello","computerId":"C","accountId":"acct","deviceId":"dev"})",
                   expected),
            refused);
  EXPECT_EQ(judge_hello_ack({.kind = ws::Kind::ping}, expected).error().text,
            "电脑连接收到无效消息");
}

}  // namespace
}  // namespace corvane::computer::transport
