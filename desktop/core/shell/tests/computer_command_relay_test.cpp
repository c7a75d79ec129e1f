// Connecting through the command to a relay that answers.
#include <gtest/gtest.h>

#include <future>

#include "computer_command_fixture.hpp"
#include "corvane/testing/relay_hello.hpp"

namespace corvane::computer::page_command {
namespace {

// A relay that confirms the computer, asks for the allowed applications
// and keeps the connection until the program ends it.
struct ServingRelay {
  std::promise<json> hello;
  std::promise<json> answer;
  std::promise<void> ended;

  testing::WssPeer::Script script() {
    return [this](testing::WssSession& session) {
      session.accept();
      const auto introduced = json::parse(session.receive_text().value_or("{}"));
      hello.set_value(introduced);
      session.send_text(testing::hello_ack_for(introduced));
      session.send_text(json{
          {"v", 1},
          {"kind", "request"},
          {"id", "r1"},
          {"operation", "list_apps"},
          {"taskId", "t1"},
          {"sessionId",
           "s1"}}.dump());
      json response;
      while (auto text = session.receive_text()) {
        response = json::parse(*text);
        if (response.value("kind", "") == "response") break;
      }
      answer.set_value(response);
      session.wait_for_end();
      ended.set_value();
    };
  }
};

// Waits for what the relay reports; a guard against a hang, not a measurement.
template <class T>
T await(std::future<T>& future) {
  EXPECT_EQ(future.wait_for(std::chrono::minutes(1)), std::future_status::ready);
  return future.get();
}

TEST_F(ComputerCommand, AConnectReachesTheRelayWhichConfirmsItAndADisableEndsIt) {
  ASSERT_TRUE(enable({editor}));
  ServingRelay relay;
  auto hello = relay.hello.get_future();
  auto answer = relay.answer.get_future();
  auto ended = relay.ended.get_future();
  peer.add_script(relay.script());

  const auto connecting = call(connect_payload());
  ASSERT_TRUE(connecting) << connecting.error().text;
  EXPECT_EQ(connecting->at("connected"), false);
  EXPECT_EQ(connecting->at("enabled"), true);
  EXPECT_EQ(connecting->at("error"), "电脑控制已停止");

  const auto introduced = await(hello);
  EXPECT_EQ(introduced["kind"], "hello");
  EXPECT_EQ(introduced["computerId"], computer_id());
  EXPECT_EQ(introduced["connectToken"], "T");
  EXPECT_EQ(introduced["allowedApps"], json::array({editor}));
  EXPECT_TRUE(peer.requests().at(0).starts_with("GET /p/abcdefgh/api/computer/agent HTTP/1.1\r\n"));
  // The worker answered from the program's own desktop.
  const auto response = await(answer);
  EXPECT_EQ(response["ok"], true) << response.dump();
  EXPECT_EQ(response["result"]["apps"], json::array({{{"appId", editor}, {"name", "editor.exe"}}}));

  const auto connected = call({{"operation", "status"}});
  EXPECT_EQ(connected->at("connected"), true);
  EXPECT_FALSE(connected->contains("error"));
  bool shown_connected = false;
  for (const auto& event : events()) shown_connected |= event["connected"] == true;
  EXPECT_TRUE(shown_connected);

  const auto disabled = call({{"operation", "disable"}});
  EXPECT_EQ(disabled->at("connected"), false);
  EXPECT_EQ(disabled->at("enabled"), false);
  await(ended);
  join_threads([](const std::string& name) { return name != "meeting-lifecycle"; });
  EXPECT_FALSE(record().connected);
}

TEST_F(ComputerCommand, LaterConnectsOfTheSamePairShareTheJournalOfTheFirst) {
  ASSERT_TRUE(enable({editor}));
  // Relays that close at once: the connection ends, the journal stays.
  for (int attempt = 0; attempt < 2; ++attempt)
    peer.add_script([](testing::WssSession& session) { session.end(); });
  ASSERT_TRUE(call(connect_payload()));
  const auto first = *state.journals.with([](auto& journals) { return journals; });
  ASSERT_EQ(first.size(), 1u);
  ASSERT_TRUE(call(connect_payload()));
  const auto second = *state.journals.with([](auto& journals) { return journals; });
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second.begin()->second, first.begin()->second);
  EXPECT_EQ(second.begin()->first, std::string("acct") + '\0' + "dev");

  auto payload = connect_payload();
  payload["deviceId"] = "other";
  ASSERT_TRUE(call(payload));
  EXPECT_EQ(state.journals.with([](auto& journals) { return journals.size(); }), 2u);
}

}  // namespace
}  // namespace corvane::computer::page_command
