/*
 * Runs the WebSocket client against a scripted TLS peer to check the upgrade, the frames in both
 * directions and the ways a connection ends. Each test queues a script with the peer, opens a
 * client, and the script plays the server's side while the test calls the client. Promises carry
 * what the peer saw back to the test. A receive has three outcomes: an error, an empty result at
 * the end of the stream, or a message.
 */
#include "corvane/websocket.hpp"

#include <gtest/gtest.h>

#include <future>

#include "corvane/testing/wss_peer.hpp"

namespace corvane::ws {
namespace {

constexpr const char* relay = "relay.test";

struct WebSocketClient : ::testing::Test {
  net::StreamResult<std::unique_ptr<Client>> open(std::string address,
                                                  ConnectOptions options = {}) {
    // Only an options value without routes gets the usual seam, so a test can bring its own for
    // another port or other trust.
    if (options.seam.routes.empty()) options.seam = peer.seam_for(relay, 443);
    auto url = parse_url(address);
    EXPECT_TRUE(url.has_value());
    return Client::connect(*url, options, {});
  }
  // Declared before the peer, which takes it in its constructor.
  testing::TestCa ca;
  testing::WssPeer peer{ca, {relay}};
};

TEST_F(WebSocketClient, TheHandshakeSendsExactlyFiveHeadersAndChecksTheAnswer) {
  // The script runs while `open` waits for its answer, so the key crosses over through a promise
  // instead of a shared string.
  std::promise<std::string> key;
  peer.add_script([&](testing::WssSession& session) {
    key.set_value(session.key());
    session.accept();
    session.wait_for_end();
  });
  auto client = open("wss://relay.test/p/abc/api?x");
  ASSERT_TRUE(client.has_value()) << client.error().text;
  const std::string sent_key = key.get_future().get();
  // A key of 16 bytes is 24 characters in base64.
  EXPECT_EQ(sent_key.size(), 24u);
  // The whole request is compared, so an added, missing or reordered header fails. Port 443 is the
  // default for wss and is left out of Host.
  EXPECT_EQ(peer.requests().at(0),
            "GET /p/abc/api HTTP/1.1\r\nHost: relay.test\r\nConnection: Upgrade\r\n"
            "Upgrade: websocket\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: " +
                sent_key + "\r\n\r\n");
  // `client->` reaches the unique_ptr inside the result, so this destroys the client and ends the
  // connection that the script is waiting on.
  client->reset();

  // A named port goes into Host; keys are fresh each time.
  peer.add_script([](testing::WssSession& session) { session.accept(); });
  ConnectOptions options;
  options.seam = peer.seam_for(relay, 16667);
  ASSERT_TRUE(open("wss://relay.test:16667/a", options).has_value());
  const auto second = peer.requests().at(1);
  EXPECT_NE(second.find("\r\nHost: relay.test:16667\r\n"), std::string::npos);
  EXPECT_EQ(second.find(sent_key), std::string::npos);
}

TEST_F(WebSocketClient, AnAnswerThatIsNotACorrectUpgradeFails) {
  // In turn: a status other than 101, no Upgrade header, no Connection header, and an accept value
  // that does not belong to the key.
  const std::vector<std::string> answers = {
      "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
      "HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: {}\r\n\r\n",
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nSec-WebSocket-Accept: {}\r\n\r\n",
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Accept: AAAAAAAAAAAAAAAAAAAAAAAAAAA=\r\n\r\n",
  };
  for (const auto& answer : answers) {
    peer.add_script([answer](testing::WssSession& session) {
      std::string text = answer;
      // The accept value depends on the key of this very connection, so it is filled in here. With
      // it correct, the missing header is the only reason left to refuse the answer.
      if (const auto at = text.find("{}"); at != std::string::npos)
        text.replace(at, 2, accept_value(session.key()));
      session.send_raw(text);
      session.wait_for_end();
    });
    const auto client = open("wss://relay.test/a");
    ASSERT_FALSE(client.has_value()) << answer;
    EXPECT_EQ(client.error().ending, net::Ending::failed);
  }
}

TEST_F(WebSocketClient, AnUntrustedCertificateAndASilentPeerFailAsTheStreamSays) {
  peer.add_script([](testing::WssSession& session) { session.wait_for_end(); });
  ConnectOptions untrusted;
  untrusted.seam = peer.seam_for(relay);
  // Without the test CA the peer's certificate has no issuer the client knows, so the connection
  // fails before any upgrade is sent.
  untrusted.seam.extra_ca_file.clear();
  const auto refused = open("wss://relay.test/a", untrusted);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().ending, net::Ending::failed);

  peer.add_script([](testing::WssSession& session) { session.wait_for_end(); });
  ConnectOptions hurried;
  // The peer never answers the upgrade, so the limit on connecting has to end the wait.
  hurried.limit = std::chrono::milliseconds{100};
  const auto silent = open("wss://relay.test/a", hurried);
  ASSERT_FALSE(silent.has_value());
  EXPECT_EQ(silent.error().ending, net::Ending::timed_out);
}

TEST_F(WebSocketClient, MessagesAreMaskedJoinedAnsweredAndClosed) {
  std::promise<std::vector<testing::WssSession::Frame>> seen;
  peer.add_script([&](testing::WssSession& session) {
    session.accept();
    std::vector<testing::WssSession::Frame> frames;
    // The client's text is taken before anything is sent, which fixes the order of the collected
    // frames: text, pong, close.
    frames.push_back(*session.receive());  // the client's text
    // The false marks a fragment with more to follow; opcode 0x0 continues it, and the frame sent
    // without the flag ends the message.
    session.send_frame(0x1, "hel", false);
    session.send_frame(0x9, "p!");  // a ping between the fragments
    session.send_frame(0x0, "lo", false);
    session.send_frame(0x0, "!");
    session.send_frame(0x2, "\x01\x02");
    session.send_close(CloseFrame{4001, "request denied"});
    frames.push_back(*session.receive());  // the pong
    frames.push_back(*session.receive());  // the close answered
    // No real frame: its payload is empty unless the session saw an unmasked one, so the check
    // travels with the others.
    frames.push_back({0, session.unmasked ? "unmasked" : ""});
    seen.set_value(frames);
    session.wait_for_end();
  });
  auto client = open("wss://relay.test/a");
  ASSERT_TRUE(client.has_value());
  // 300 bytes do not fit the short length form, which ends at 125, so the longer one is used.
  ASSERT_TRUE((*client)->send_text(std::string(300, 'x'), std::chrono::seconds{5}, {}));
  // The ping is handed over first, because it arrived before the text's last fragment. Its place
  // between them must not disturb the joining of "hel", "lo" and "!".
  auto ping = (*client)->receive({});
  ASSERT_TRUE(ping && *ping);
  EXPECT_EQ((*ping)->kind, Kind::ping);
  auto text = (*client)->receive({});
  ASSERT_TRUE(text && *text);
  EXPECT_EQ((*text)->kind, Kind::text);
  EXPECT_EQ((*text)->data, "hello!");
  auto binary = (*client)->receive({});
  ASSERT_TRUE(binary && *binary);
  EXPECT_EQ((*binary)->kind, Kind::binary);
  auto closing = (*client)->receive({});
  ASSERT_TRUE(closing && *closing);
  EXPECT_EQ((*closing)->kind, Kind::close);
  ASSERT_TRUE((*closing)->close.has_value());
  EXPECT_EQ((*closing)->close->code, 4001);
  EXPECT_EQ((*closing)->close->reason, "request denied");

  // Set only once the peer has the answered close, so this waits for the whole exchange.
  const auto frames = seen.get_future().get();
  EXPECT_EQ(frames[0].opcode, 0x1);
  EXPECT_EQ(frames[0].payload, std::string(300, 'x'));
  EXPECT_EQ(frames[1].opcode, 0xA);
  EXPECT_EQ(frames[1].payload, "p!");
  EXPECT_EQ(frames[2].opcode, 0x8);
  // The code alone comes back, high byte first: 0x0f * 256 + 0xa1 = 3840 + 161 = 4001.
  EXPECT_EQ(frames[2].payload, std::string("\x0f\xa1", 2));
  EXPECT_EQ(frames[3].payload, "");
  client->reset();
}

TEST_F(WebSocketClient, TheLimitsHoldInBothDirections) {
  struct Case {
    const char* name;
    std::function<void(testing::WssSession&)> send;
  };
  // 256 * 1024 bytes, counted over a whole message and not per frame.
  const std::size_t limit = 262'144;
  // The two fragments are each within the limit and exceed it by one byte together. In the masked
  // frame the second 0x81 is the mask bit with a length of 1, and the explicit 7 keeps the zero
  // bytes in the string. A ping may carry 125 bytes at most, so 126 is one too many.
  const std::vector<Case> cases = {
      {"one frame over", [&](auto& s) { s.send_text(std::string(limit + 1, 'a')); }},
      {"fragments over",
       [&](auto& s) {
         s.send_frame(0x1, std::string(limit, 'a'), false);
         s.send_frame(0x0, "b");
       }},
      {"a masked frame", [](auto& s) { s.send_raw(std::string("\x81\x81\0\0\0\0a", 7)); }},
      {"a stray continuation", [](auto& s) { s.send_frame(0x0, "a"); }},
      {"a long ping", [](auto& s) { s.send_frame(0x9, std::string(126, 'a')); }},
  };
  for (const auto& item : cases) {
    peer.add_script([&](testing::WssSession& session) {
      session.accept();
      item.send(session);
      session.wait_for_end();
    });
    auto client = open("wss://relay.test/a");
    ASSERT_TRUE(client.has_value());
    const auto received = (*client)->receive({});
    EXPECT_FALSE(received.has_value()) << item.name;
  }
  // Exactly the limit passes; one byte more is not sent.
  peer.add_script([&](testing::WssSession& session) {
    session.accept();
    session.send_text(std::string(limit, 'a'));
    session.wait_for_end();
  });
  auto client = open("wss://relay.test/a");
  ASSERT_TRUE(client.has_value());
  const auto whole = (*client)->receive({});
  ASSERT_TRUE(whole && *whole);
  EXPECT_EQ((*whole)->data.size(), limit);
  // Refused without spoiling the connection, as the send of exactly the limit after it still
  // succeeds.
  EXPECT_FALSE((*client)->send_text(std::string(limit + 1, 'a'), std::chrono::seconds{5}, {}));
  EXPECT_TRUE((*client)->send_text(std::string(limit, 'a'), std::chrono::seconds{5}, {}));
}

TEST_F(WebSocketClient, TextThatIsNotUtf8AndCloseCodesNoPeerMaySendFailTheConnection) {
  struct Case {
    const char* name;
    std::function<void(testing::WssSession&)> send;
    bool fails;
    std::uint16_t client_closes_with;  // after a message taken: 1000, or the close's own code
  };
  // 0xC3 opens a two-byte sequence, but 0x28 is a plain "(" and cannot continue it.
  const std::string bad_utf8("ok \xC3\x28", 5);
  const auto close_with = [](std::uint16_t code, std::string reason = "") {
    return [code, reason](testing::WssSession& s) { s.send_close(ws::CloseFrame{code, reason}); };
  };
  // The client answers 1007 for text that is not UTF-8 and 1002 for a close code that may not be
  // sent. The split sequence is valid once joined, so text is judged across its fragments, and
  // binary data is not judged at all.
  const std::vector<Case> cases = {
      {"bad text", [&](auto& s) { s.send_text(bad_utf8); }, true, 1007},
      {"surrogate", [](auto& s) { s.send_text("\xED\xA0\x80"); }, true, 1007},
      {"sequence split over fragments",
       [](auto& s) {
         s.send_frame(0x1, "\xE4\xBD", false);
         s.send_frame(0x0, "\xA0");
       },
       false, 1000},
      {"bad bytes in binary", [&](auto& s) { s.send_frame(0x2, bad_utf8); }, false, 1000},
      {"close reason", close_with(1000, bad_utf8), true, 1007},
      {"code 999", close_with(999), true, 1002},
      {"code 1004", close_with(1004), true, 1002},
      {"code 1005", close_with(1005), true, 1002},
      {"code 1006", close_with(1006), true, 1002},
      {"code 1015", close_with(1015), true, 1002},
      {"code 2999", close_with(2999), true, 1002},
      {"code 5000", close_with(5000), true, 1002},
      {"code 1011", close_with(1011), false, 1011},
      {"code 3000", close_with(3000, "gone"), false, 3000},
      {"code 4999", close_with(4999), false, 4999},
  };
  for (const auto& item : cases) {
    std::promise<std::optional<testing::WssSession::Frame>> answer;
    peer.add_script([&](testing::WssSession& session) {
      session.accept();
      item.send(session);
      // The first frame the client sends, or nothing if the stream ends without one.
      answer.set_value(session.receive());
      session.wait_for_end();
    });
    auto client = open("wss://relay.test/a");
    ASSERT_TRUE(client.has_value());
    const auto received = (*client)->receive({});
    EXPECT_EQ(received.has_value(), !item.fails) << item.name;
    // After an accepted close, the frame the peer reads first must still be the answer with the
    // close's own code, not this 1000.
    if (received) (void)(*client)->close(1000, "", {});
    const auto frame = answer.get_future().get();
    ASSERT_TRUE(frame.has_value()) << item.name;
    EXPECT_EQ(frame->opcode, 0x8) << item.name;
    ASSERT_GE(frame->payload.size(), 2u) << item.name;
    // The casts keep a byte above 0x7f from turning negative where char is signed. For 1007 the
    // bytes are 0x03 and 0xEF: 768 + 239.
    EXPECT_EQ(static_cast<std::uint8_t>(frame->payload[0]) << 8 |
                  static_cast<std::uint8_t>(frame->payload[1]),
              item.client_closes_with)
        << item.name;
  }
}

TEST_F(WebSocketClient, TheEndOfTheStreamIsNoMessage) {
  // The script returns right after the upgrade, so the connection ends without a close frame. That
  // counts as a successful receive that holds no message.
  peer.add_script([](testing::WssSession& session) { session.accept(); });
  auto client = open("wss://relay.test/a");
  ASSERT_TRUE(client.has_value());
  const auto received = (*client)->receive({});
  ASSERT_TRUE(received.has_value());
  EXPECT_FALSE(received->has_value());
}

}  // namespace
}  // namespace corvane::ws
