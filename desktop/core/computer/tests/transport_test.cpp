#include "corvane/computer/transport.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <set>

#include "corvane/base64.hpp"
#include "relay_fixture.hpp"

namespace corvane::computer::transport {
namespace {

using nlohmann::json;
using testing::WssSession;

std::string request(std::string id, std::string operation = "list_apps",
                    json extra = json::object()) {
  json frame{{"v", 1}, {"kind", "request"}, {"id", id}, {"operation", operation}};
  frame.update(extra);
  return frame.dump();
}

TEST_F(Relay, StartingRefusesWhenControlOrItsSlotsAreNotAsExpected) {
  struct Case {
    std::function<void(ComputerState&)> arrange;
    std::string text;
  };
  const std::vector<Case> cases = {
      {[](ComputerState& s) { (void)s.core.with([](ControlRecord& c) { c.enabled = false; }); },
       "电脑连接已取消"},
      {[](ComputerState& s) { s.connection_generation += 1; }, "电脑连接已取消"},
      {[](ComputerState& s) { s.core.poison(); }, "电脑连接状态异常"},
      {[](ComputerState& s) { s.connection.poison(); }, "电脑连接状态异常"},
      {[](ComputerState& s) { s.journal.poison(); }, "电脑日志状态异常"},
  };
  for (const auto& item : cases) {
    ComputerState probe;
    (void)probe.core.with([](ControlRecord& c) { c.enabled = true; });
    item.arrange(probe);
    const auto started = transport::start_connection(
        probe, environment, {.url = *relay_url_allowed(relay_url, relay_host)}, journal, 0);
    ASSERT_FALSE(started.has_value()) << item.text;
    EXPECT_EQ(started.error().text, item.text);
    EXPECT_FALSE(probe.connection.with_even_if_broken([](auto& slot) { return slot != nullptr; }));
  }
  EXPECT_TRUE(thread_names.empty());
}

// The next response frame the program sent; journal entries in between are passed over.
json next_response(WssSession& session) {
  while (auto text = session.receive_text()) {
    auto frame = json::parse(*text);
    if (frame["kind"] == "response") return frame;
  }
  return nullptr;
}

// Reads until the pong of a ping sent now: everything sent before it has been handled.
void settle(WssSession& session) {
  session.send_frame(0x9, "sync");
  while (auto frame = session.receive())
    if (frame->opcode == 0xA && frame->payload == "sync") return;
}

TEST_F(Relay, TheHandshakeIsExactAndEveryWayItFailsHasItsText) {
  const auto answering = [](std::string answer) {
    return [answer](WssSession& session) {
      if (answer.empty())
        session.accept("dGhlIHNhbXBsZSBub25jZQ==");
      else
        session.send_raw(answer);
      session.wait_for_end();
    };
  };
  peer.add_script(answering(""));
  run();
  EXPECT_EQ(last_message(), "电脑安全连接失败");
  const auto sent = peer.requests().at(0);
  const auto key_at = sent.find("Sec-WebSocket-Key: ") + 19;
  const auto key = sent.substr(key_at, sent.find("\r\n", key_at) - key_at);
  EXPECT_EQ(key.size(), 24u);
  EXPECT_TRUE(base64::decode_strict(key).has_value());
  EXPECT_EQ(sent,
            "GET /p/abcdefgh/api/computer/agent HTTP/1.1\r\nHost: relay.test\r\n"
            "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
            "Sec-WebSocket-Key: " +
                key + "\r\n\r\n");
  peer.add_script(answering("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"));
  run();
  EXPECT_EQ(last_message(), "电脑安全连接失败");

  // A relay that never finishes the handshake.
  peer.add_script([](WssSession& session) { session.wait_for_end(); });
  environment.settings.connect_limit = std::chrono::milliseconds{200};
  run();
  EXPECT_EQ(last_message(), "电脑连接超时");
  environment.settings.connect_limit = std::chrono::seconds{10};

  // A certificate the client does not trust.
  environment.network.extra_ca_file.clear();
  run();
  EXPECT_EQ(last_message(), "电脑安全连接失败");

  // Nobody listening.
  const int closed = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(closed, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(getsockname(closed, reinterpret_cast<sockaddr*>(&address), &length), 0);
  close(closed);
  environment.network = peer.seam_for(relay_host);
  environment.network.routes[0].to_port = ntohs(address.sin_port);
  run();
  EXPECT_EQ(last_message(), "电脑安全连接失败");
  EXPECT_FALSE(record().connected);
  EXPECT_TRUE(record().enabled);
}

TEST_F(Relay, TheFirstMessageAfterTheHelloIsJudgedAlone) {
  struct Case {
    std::function<void(WssSession&)> reply;
    std::string text;
  };
  const auto sends = [](std::string text) { return [text](WssSession& s) { s.send_text(text); }; };
  const std::string ack_fields =
      R"("computerId":"windows-)" + std::string(32, 'a') + R"(","accountId":"acct")";
  const std::vector<Case> cases = {
      {sends(hello_ack("windows-" + std::string(32, 'a'), "ACCT")), "盒子未确认此电脑的授权连接"},
      {sends(R"({"v":1.0,"kind":"hello_ack",)" + ack_fields + R"(,"deviceId":"dev"})"),
       "盒子未确认此电脑的授权连接"},
      {sends(R"({"v":1,"kind":"hello_ack",)" + ack_fields + "}"), "盒子未确认此电脑的授权连接"},
      {[](WssSession& s) { s.send_frame(0x9, "p"); }, "电脑连接收到无效消息"},
      {[](WssSession& s) { s.send_frame(0x2, "{}"); }, "电脑连接收到无效消息"},
      {sends("hello"), "电脑指令格式无效"},
      {[](WssSession& s) { s.end(); }, "电脑连接已断开"},
      {[](WssSession& s) { s.send_text(std::string(262'145, 'a')); }, "电脑连接确认失败"},
      {sends("{\"v\":1,\"kind\":\"hello_ack\xFF\"}"), "电脑连接确认失败"},
      {[](WssSession& s) {
         s.send_close(ws::CloseFrame{1005, ""});
       },
       "电脑连接确认失败"},
      {[](WssSession& s) { s.send_close(); }, "盒子关闭了电脑连接，请稍后重试"},
      {[](WssSession& s) {
         s.send_close(ws::CloseFrame{4001, "request denied"});
       },
       "连接凭证已失效或登录账号已变化，请稍后重试（关闭码 4001：request denied）"},
  };
  for (const auto& item : cases) {
    peer.add_script([&](WssSession& session) {
      session.accept();
      keep(session.receive_text().value_or(""));
      item.reply(session);
      session.wait_for_end();
    });
    run();
    EXPECT_EQ(last_message(), item.text);
    EXPECT_FALSE(record().connected);
  }
  EXPECT_EQ(
      kept_texts().at(0),
      R"({"allowedApps":["c:\\apps\\editor.exe"],"computerId":"windows-)" + std::string(32, 'a') +
          R"(","connectToken":"T","enabled":true,"kind":"hello","platform":"windows","v":1})");
  // Nothing was started for a connection the relay did not confirm.
  EXPECT_EQ(std::count(thread_names.begin(), thread_names.end(), worker_thread_name), 0);
}

TEST_F(Relay, AnEmptyComputerIdIsNeverConfirmedAndABrokenIdLockIsReported) {
  (void)state.computer_id.with([](std::string& id) { id.clear(); });
  peer.add_script([](WssSession& session) {
    session.accept();
    (void)session.receive_text();
    session.send_text(hello_ack(""));
    session.wait_for_end();
  });
  run();
  EXPECT_EQ(last_message(), "盒子未确认此电脑的授权连接");

  state.computer_id.poison();
  peer.add_script([](WssSession& session) {
    session.accept();
    session.wait_for_end();
  });
  run();
  EXPECT_EQ(last_message(), "电脑标识不可用");
}

TEST_F(Relay, ARelayThatNeverConfirmsTimesOutAndAStopCancels) {
  environment.settings.ack_limit = std::chrono::milliseconds{200};
  peer.add_script([](WssSession& session) {
    session.accept();
    session.wait_for_end();
  });
  run();
  EXPECT_EQ(last_message(), "电脑连接确认超时");

  // Disabled while waiting: the end is no longer current, the page keeps the disable's text.
  environment.settings.ack_limit = std::chrono::seconds{10};
  peer.add_script([this](WssSession& session) {
    session.accept();
    (void)session.receive_text();
    disable(state, std::nullopt, DisableMode::disable, "电脑控制已停止");
    session.wait_for_end();
  });
  run();
  EXPECT_EQ(last_message(), "电脑控制已停止");
  EXPECT_FALSE(record().enabled);

  // What the connection itself says when stopped while connecting.
  auto handle = std::make_shared<ConnectionHandle>();
  handle->journal = journal;
  peer.add_script([handle](WssSession& session) {
    handle->stop.cancel();
    session.wait_for_end();
  });
  const auto ended = run_connection(
      state, environment,
      {.url = *relay_url_allowed(relay_url, relay_host), .account_id = "acct", .device_id = "dev"},
      *handle);
  ASSERT_FALSE(ended.has_value());
  EXPECT_EQ(ended.error().text, "电脑连接已取消");
}

TEST_F(Relay, AConfirmedConnectionServesRequestsAndDeliversTheJournal) {
  ASSERT_TRUE(record_action_log(state, *journal, {.status = "completed", .message = "one"}));
  ASSERT_TRUE(record_action_log(state, *journal, {.status = "completed", .message = "two"}));
  const auto path = outbox::journal_path(journal_dir(), "acct", "dev");
  peer.add_script(confirming([&](WssSession& session) {
    std::vector<std::string> ids;
    while (ids.size() < 2) {
      const auto text = session.receive_text();
      if (!text) return;
      keep(*text);
      ids.push_back(json::parse(*text)["id"]);
    }
    session.send_frame(0x9, "ignored");
    session.send_text(R"({"v":1,"kind":"log_ack","id":"log-00000000000000000000000000000000"})");
    session.send_text(R"({"v":1,"kind":"log_ack"})");
    session.send_text(R"({"v":1,"kind":"log_ack","id":7})");
    settle(session);
    keep("after unknown acks: " + std::to_string(std::filesystem::file_size(path) > 0));
    session.send_text(json{{"v", 1}, {"kind", "log_ack"}, {"id", ids[0]}}.dump());
    settle(session);
    keep(journal_lines().back().dump() == json{{"ack", ids[0]}}.dump() ? "ack line"
                                                                       : "no ack line");
    session.send_text(json{{"v", 1}, {"kind", "log_ack"}, {"id", ids[1]}}.dump());
    settle(session);
    keep("after both acks: " + std::to_string(std::filesystem::file_size(path)));
    session.send_text(request("r1", "stop", {{"taskId", "t1"}}));
    keep(next_response(session).dump());
    session.send_text(R"({"v":1,"kind":"request","operation":"stop","taskId":"t1"})");
    keep(next_response(session).dump());
    session.send_text(request("r2", "list_apps", {{"taskId", "t2"}, {"sessionId", "s1"}}));
    session.send_text(request("r3", "list_apps", {{"taskId", "t2"}, {"sessionId", "s2"}}));
    keep(next_response(session)["id"]);
    keep(next_response(session)["id"]);
    session.send_close(ws::CloseFrame{1000, "bye"});
  }));
  run();

  const auto kept = kept_texts();
  ASSERT_EQ(kept.size(), 10u);
  const auto first = json::parse(kept[1]);
  const auto second = json::parse(kept[2]);
  EXPECT_EQ(first["message"], "one");
  EXPECT_EQ(second["message"], "two");
  EXPECT_EQ(kept[1], first.dump());  // members in byte order
  EXPECT_EQ(first["kind"], "log");
  EXPECT_EQ(kept[3], "after unknown acks: 1");
  EXPECT_EQ(kept[4], "ack line");
  EXPECT_EQ(kept[5], "after both acks: 0");
  EXPECT_EQ(kept[6], R"({"id":"r1","kind":"response","ok":true,"result":{"stopped":true},"v":1})");
  EXPECT_EQ(kept[7], R"({"id":null,"kind":"response","ok":true,"result":{"stopped":true},"v":1})");
  EXPECT_EQ(kept[8], "r2");
  EXPECT_EQ(kept[9], "r3");

  // A close after the confirmation is a quiet end; control stays enabled.
  EXPECT_EQ(last_message(), "电脑连接已断开");
  EXPECT_TRUE(record().enabled);
  EXPECT_FALSE(record().connected);
  EXPECT_EQ(record().task_sessions.at("t2"), "s2");
  EXPECT_EQ(thread_names, (std::vector<std::string>{"computer-relay", "computer-uia"}));
  const auto lines = journal_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back()["log"]["status"], "disconnected");
  EXPECT_EQ(lines.back()["log"]["message"], "电脑控制连接已断开");
  bool shown_connected = false;
  for (const auto& event : events()) shown_connected |= event["connected"] == true;
  EXPECT_TRUE(shown_connected);
}

TEST_F(Relay, UnacknowledgedEntriesGoAgainOnTheNextConnection) {
  ASSERT_TRUE(record_action_log(state, *journal, {.status = "completed", .message = "one"}));
  ASSERT_TRUE(record_action_log(state, *journal, {.status = "completed", .message = "two"}));
  for (int attempt = 0; attempt < 2; ++attempt) {
    peer.add_script(confirming([this](WssSession& session) {
      for (int i = 0; i < 2; ++i)
        keep(json::parse(session.receive_text().value_or("{}"))["message"]);
      session.send_text("not json");
    }));
    run();
    EXPECT_EQ(last_message(), "电脑指令格式无效");
  }
  EXPECT_EQ(kept_texts(),
            (std::vector<std::string>{"(hello)", "one", "two", "(hello)", "one", "two"}));
}

TEST_F(Relay, AFullQueueIsAnsweredAtOnceAndAStopGoesAheadOfIt) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  environment.start_session = [released]() -> Result<std::unique_ptr<NativeExecutor>> {
    released.wait();
    return std::make_unique<ScriptedNative>();
  };
  peer.add_script(confirming([&](WssSession& session) {
    for (int i = 1; i <= 16; ++i) session.send_text(request("q" + std::to_string(i)));
    session.send_text(request("r1", "stop", {{"taskId", "t1"}}));
    keep(next_response(session)["id"]);
    session.send_text(request("q17"));
    keep(next_response(session).dump());
    const bool in_slots =
        state.journal.with([&](SharedJournal& slot) { return slot == journal; }).value_or(false) &&
        state.connection
            .with([](std::shared_ptr<ConnectionHandle>& slot) { return slot != nullptr; })
            .value_or(false);
    keep(in_slots ? "in slots" : "not in slots");
    release.set_value();
    std::set<std::string> answered;
    while (answered.size() < 16) answered.insert(next_response(session)["id"].get<std::string>());
    keep(std::to_string(answered.size()));
    session.send_close(ws::CloseFrame{1000, ""});
  }));
  run();
  EXPECT_EQ(
      kept_texts(),
      (std::vector<std::string>{
          "(hello)", "r1",
          R"({"error":{"code":"EXECUTION_FAILED","message":"本地电脑操作失败"},"id":"q17","kind":"response","ok":false,"v":1})",
          "in slots", "16"}));
  EXPECT_EQ(last_message(), "电脑连接已断开");
}

TEST_F(Relay, BadInputAfterTheConfirmationEndsWithItsTextAndLosesNoEntry) {
  struct Case {
    std::function<void(Relay&)> arrange;
    std::function<void(WssSession&)> send;
    std::string text;
  };
  const auto nothing = [](Relay&) {};
  const auto sends = [](std::string text) { return [text](WssSession& s) { s.send_text(text); }; };
  const std::vector<Case> cases = {
      {nothing, [](WssSession& s) { s.send_frame(0x2, "{}"); }, "电脑连接收到无效消息"},
      {nothing, sends("[1"), "电脑指令格式无效"},
      {nothing, sends(R"({"v":2,"kind":"request","id":"a","operation":"list_apps"})"),
       "电脑协议版本无效"},
      {nothing, sends("[1]"), "电脑协议版本无效"},
      {nothing, sends(R"({"v":1,"kind":"hello"})"), "电脑协议无效"},
      {nothing, sends(R"({"v":1,"id":"a"})"), "电脑协议无效"},
      {nothing, sends(std::string(262'145, ' ')), "电脑连接已断开"},
      {nothing, sends("{\"v\":1,\"kind\":\"request\xC0\"}"), "电脑连接已断开"},
      {nothing,
       [](WssSession& s) {
         s.send_close(ws::CloseFrame{999, "bye"});
       },
       "电脑连接已断开"},
      {nothing, [](WssSession& s) { s.end(); }, "电脑连接已断开"},
      {[](Relay& r) {
         (void)r.state.core.with([](ControlRecord& c) {
           for (int i = 0; i < 4'096; ++i) c.task_sessions["task" + std::to_string(i)] = "s";
         });
       },
       sends(request("a", "list_apps", {{"taskId", "new"}, {"sessionId", "s"}})),
       "连接任务数超出限制，请重新启用"},
  };
  ASSERT_TRUE(record_action_log(state, *journal, {.status = "completed", .message = "kept"}));
  std::size_t entries = 1;
  for (const auto& item : cases) {
    item.arrange(*this);
    peer.add_script(confirming([&](WssSession& session) {
      (void)session.receive_text();  // the entry, not acknowledged
      item.send(session);
    }));
    run();
    EXPECT_EQ(last_message(), item.text);
    // Every entry stays for the next connection, the end's own "disconnected" one added.
    EXPECT_EQ(journal->with([](outbox::Outbox& o) { return o.recorded.size(); }), ++entries)
        << item.text;
  }
}

TEST_F(Relay, AJournalThatCannotBeReadOrWrittenEndsTheConnection) {
  ASSERT_TRUE(record_action_log(state, *journal, {.status = "completed", .message = "one"}));
  ASSERT_TRUE(record_action_log(state, *journal, {.status = "completed", .message = "two"}));
  fail_journal_flushes();
  peer.add_script(confirming([](WssSession& session) {
    const auto entry = json::parse(session.receive_text().value_or("{}"));
    session.send_text(json{{"v", 1}, {"kind", "log_ack"}, {"id", entry["id"]}}.dump());
  }));
  run();
  EXPECT_EQ(last_message(), journal_unsafe_error);

  journal->poison();
  peer.add_script(confirming([](WssSession&) {}));
  run();
  EXPECT_EQ(last_message(), "电脑日志状态异常");
}

TEST_F(Relay, AWorkerThatCannotStartEndsTheConnection) {
  environment.start_thread = [this](const std::string& name,
                                    std::function<void()> body) -> Result<void> {
    if (name == worker_thread_name) return fail("no threads");
    std::lock_guard lock(threads_mutex);
    threads.emplace_back(std::move(body));
    return {};
  };
  peer.add_script(confirming([](WssSession&) {}));
  run();
  EXPECT_EQ(last_message(), "无法启动电脑执行器");
}

}  // namespace
}  // namespace corvane::computer::transport
