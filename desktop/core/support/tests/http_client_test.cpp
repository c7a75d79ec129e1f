#include "corvane/http_client.hpp"

#include <gtest/gtest.h>

#include "corvane/testing/https_peer.hpp"

namespace corvane::http {
namespace {

using testing::HttpsPeer;
using testing::PeerRequest;
using testing::PeerResponse;

// One peer that plays two hosts: "/hop/N" redirects to "/hop/N-1" until "/hop/0".
struct Redirects : ::testing::Test {
  PeerResponse answer(const PeerRequest& request) {
    if (request.target.starts_with("/hop/")) {
      const int left = std::stoi(request.target.substr(5));
      if (left == 0) return {200, {}, "arrived"};
      return {
          302, {{"Location", "https://b.pelicorn.test/hop/" + std::to_string(left - 1)}}, "moved"};
    }
    if (request.target == "/away") return {307, {{"Location", "https://evil.test/x"}}, ""};
    return {404, {}, "nothing"};
  }
  Settings settings(int max_hops) {
    Settings settings;
    settings.seam = peer.seam_for("a.pelicorn.test");
    settings.seam.routes.push_back({"b.pelicorn.test", 443, "127.0.0.1", peer.port()});
    settings.redirect = [max_hops](const Url& target, int hops) -> std::optional<std::string> {
      if (hops > max_hops || target.host != "b.pelicorn.test") return "redirect refused";
      return std::nullopt;
    };
    return settings;
  }
  testing::TestCa ca;
  HttpsPeer peer{ca, {"a.pelicorn.test", "b.pelicorn.test"}, [this](const PeerRequest& request) {
                   return answer(request);
                 }};
};

TEST_F(Redirects, FollowsWhatTheRuleAllowsAndFailsWithItsText) {
  Client client(settings(4));
  const auto arrived = client.send({"GET", "https://a.pelicorn.test/hop/4"});
  ASSERT_TRUE(arrived.has_value()) << arrived.error().text;
  EXPECT_EQ(arrived->body, "arrived");
  EXPECT_EQ(arrived->url, "https://b.pelicorn.test/hop/0");

  const auto too_many = client.send({"GET", "https://a.pelicorn.test/hop/5"});
  ASSERT_FALSE(too_many.has_value());
  EXPECT_EQ(too_many.error().text, "redirect refused");

  const auto away = client.send({"GET", "https://a.pelicorn.test/away"});
  ASSERT_FALSE(away.has_value());
  EXPECT_EQ(away.error().text, "redirect refused");
  EXPECT_EQ(peer.requests().size(), 5u + 5u + 1u);

  // Without a rule the 3xx answer itself comes back; a status is never a failure.
  Settings plain;
  plain.seam = peer.seam_for("a.pelicorn.test");
  const auto moved = Client(plain).send({"GET", "https://a.pelicorn.test/hop/1"});
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(moved->status, 302);
  EXPECT_EQ(moved->header("Location"), "https://b.pelicorn.test/hop/0");
}

TEST_F(Redirects, ASinkSeesTheFinalHeadAndCanStopTheTransfer) {
  Client client(settings(4));
  std::vector<long> heads;
  std::string body;
  Sink sink{[&](const Response& head) {
              heads.push_back(head.status);
              return true;
            },
            [&](std::span<const char> piece) {
              body.append(piece.data(), piece.size());
              return true;
            },
            "stopped"};
  const auto streamed = client.send({"GET", "https://a.pelicorn.test/hop/2"}, &sink);
  ASSERT_TRUE(streamed.has_value());
  EXPECT_EQ(heads, std::vector<long>{200});
  EXPECT_EQ(body, "arrived");
  EXPECT_TRUE(streamed->body.empty());

  sink.head = [](const Response& head) { return head.status == 200; };
  const auto refused = client.send({"GET", "https://a.pelicorn.test/missing"}, &sink);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text, "stopped");

  const std::atomic<bool> cancelled = true;
  EXPECT_FALSE(
      client.send({"GET", "https://a.pelicorn.test/hop/0"}, nullptr, &cancelled).has_value());
}

// The body's first piece comes, then nothing for longer than the sink allows.
TEST(StalledAnswer, FailsWithTheSinksTextOnceTheHeadAndFirstPieceArrived) {
  testing::TestCa ca;
  HttpsPeer peer{ca, {"a.pelicorn.test"}, [](const PeerRequest&) {
                   PeerResponse answer{200, {}, "first"};
                   answer.pause = std::chrono::seconds(3);
                   answer.rest = "late";
                   return answer;
                 }};
  Settings settings;
  settings.seam = peer.seam_for("a.pelicorn.test");
  std::vector<long> heads;
  std::string body;
  Sink sink{[&](const Response& head) {
              heads.push_back(head.status);
              return true;
            },
            [&](std::span<const char> piece) {
              body.append(piece.data(), piece.size());
              return true;
            },
            "stopped", std::chrono::milliseconds(300), "stalled"};
  const auto sent = Client(settings).send({"GET", "https://a.pelicorn.test/doc"}, &sink);
  ASSERT_FALSE(sent.has_value());
  EXPECT_EQ(sent.error().text, "stalled");
  EXPECT_EQ(heads, std::vector<long>{200});
  EXPECT_EQ(body, "first");
}

}  // namespace
}  // namespace corvane::http
