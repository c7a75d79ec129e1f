/*
 * Runs the HTTP client against a local HTTPS peer that answers under two host names, so redirects
 * can cross origins without a real network. The fixture holds the peer's answers and a redirect
 * rule; each test adjusts the settings, sends requests and then looks at the result, and some also
 * at the requests the peer recorded. Covered are redirects, credentials, the body limit, sinks,
 * cancelling, stalls and proxy variables.
 */
#include "corvane/http_client.hpp"

#include <gtest/gtest.h>

#include "corvane/testing/https_peer.hpp"
#include "corvane/testing/scoped_variable.hpp"

namespace corvane::http {
namespace {

using testing::HttpsPeer;
using testing::PeerRequest;
using testing::PeerResponse;
using testing::ScopedVariable;

// One peer that plays two hosts: "/hop/N" redirects to "/hop/N-1" until "/hop/0".
struct Redirects : ::testing::Test {
  // Answers by path alone and ignores the host, so both names serve the same targets. An unknown
  // path gives 404.
  PeerResponse answer(const PeerRequest& request) {
    if (request.target.starts_with("/hop/")) {
      // The number starts after the five characters of "/hop/". Each redirect lowers it by one, so
      // "/hop/4" takes four redirects to arrive.
      const int left = std::stoi(request.target.substr(5));
      if (left == 0) return {200, {}, "arrived"};
      return {
          302, {{"Location", "https://b.pelicorn.test/hop/" + std::to_string(left - 1)}}, "moved"};
    }
    if (request.target == "/away") return {307, {{"Location", "https://evil.test/x"}}, ""};
    if (request.target == "/same") return {302, {{"Location", "/elsewhere"}}, ""};
    if (request.target == "/other")
      return {302, {{"Location", "https://b.pelicorn.test/back"}}, ""};
    if (request.target == "/back")
      return {302, {{"Location", "https://a.pelicorn.test/elsewhere"}}, ""};
    if (request.target == "/elsewhere") return {200, {}, "here"};
    if (request.target == "/big") return {200, {}, std::string(1001, 'b')};
    if (request.target == "/fits") return {200, {}, std::string(1000, 'f')};
    return {404, {}, "nothing"};
  }
  // Settings whose rule allows at most `max_hops` redirects, and those only to the second host.
  // Text returned by the rule refuses the redirect and becomes the error; nullopt lets it go on.
  Settings settings(int max_hops) {
    Settings settings;
    settings.seam = peer.seam_for("a.pelicorn.test");
    // The second name leads to the same port, so one peer records the requests for both hosts.
    settings.seam.routes.push_back({"b.pelicorn.test", 443, "127.0.0.1", peer.port()});
    settings.redirect = [max_hops](const Url& target, int hops) -> std::optional<std::string> {
      if (hops > max_hops || target.host != "b.pelicorn.test") return "redirect refused";
      return std::nullopt;
    };
    return settings;
  }
  // Must be declared before the peer, whose initialiser uses it; members are built in declaration
  // order.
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

  // One redirect more than the rule allows: the fifth, to "/hop/0", is refused before it is
  // requested.
  const auto too_many = client.send({"GET", "https://a.pelicorn.test/hop/5"});
  ASSERT_FALSE(too_many.has_value());
  EXPECT_EQ(too_many.error().text, "redirect refused");

  const auto away = client.send({"GET", "https://a.pelicorn.test/away"});
  ASSERT_FALSE(away.has_value());
  EXPECT_EQ(away.error().text, "redirect refused");
  // "/hop/4" costs five requests, 4 down to 0. "/hop/5" also costs five, 5 down to 1, and "/away"
  // one, since its target is never contacted.
  EXPECT_EQ(peer.requests().size(), 5u + 5u + 1u);

  // Without a rule the 3xx answer itself comes back; a status is never a failure.
  Settings plain;
  plain.seam = peer.seam_for("a.pelicorn.test");
  const auto moved = Client(plain).send({"GET", "https://a.pelicorn.test/hop/1"});
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(moved->status, 302);
  EXPECT_EQ(moved->header("Location"), "https://b.pelicorn.test/hop/0");
}

// The request's credentials go with it only while the chain stays on its
// first origin; once it has left, not even a way back brings them again.
TEST_F(Redirects, CredentialsAndCookiesStayBehindWhenARedirectLeavesTheOrigin) {
  auto both_hosts = settings(4);
  // The fixture's rule would refuse the way back to the first host, so this test allows every
  // target.
  both_hosts.redirect = [](const Url&, int) -> std::optional<std::string> { return std::nullopt; };
  Client client(both_hosts);
  const Headers sent = {{"Authorization", "Bearer secret"},
                        {"Cookie", "session=s"},
                        {"Proxy-Authorization", "Basic cA=="},
                        {"X-Trace", "t-1"}};
  // "/same" redirects within the first host, while "/other" goes to the second host and from there
  // back to the first.
  for (const std::string path : {"/same", "/other"}) {
    const auto answer = client.send({"GET", "https://a.pelicorn.test" + path, sent});
    ASSERT_TRUE(answer.has_value()) << answer.error().text;
    EXPECT_EQ(answer->body, "here");
  }
  const auto requests = peer.requests();
  ASSERT_EQ(requests.size(), 5u);
  // The peer saw /same, /elsewhere, /other, /back and /elsewhere. The last one is on the first
  // host again, yet must come without credentials.
  for (std::size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(requests[i].target);
    const bool first_origin = i < 3;  // /same, its /elsewhere, then /other
    for (const char* name : {"authorization", "cookie", "proxy-authorization"})
      EXPECT_EQ(requests[i].header(name).empty(), !first_origin) << name;
    // An ordinary header is not a credential and stays on every request, which shows that the
    // removal is selective.
    EXPECT_EQ(requests[i].header("x-trace"), "t-1");
  }
  EXPECT_EQ(requests[3].target, "/back");
  EXPECT_EQ(requests[4].target, "/elsewhere");
}

// A body without a sink is held in memory, so it has a ceiling.
TEST_F(Redirects, ACollectedBodyOverTheLimitIsAFailure) {
  auto limited = settings(4);
  // Bodies of exactly 1000 and of 1001 bytes test both sides of the limit: the first is still
  // accepted.
  limited.body_limit = 1000;
  Client client(limited);
  const auto fits = client.send({"GET", "https://a.pelicorn.test/fits"});
  ASSERT_TRUE(fits.has_value()) << fits.error().text;
  EXPECT_EQ(fits->body.size(), 1000u);
  const auto big = client.send({"GET", "https://a.pelicorn.test/big"});
  ASSERT_FALSE(big.has_value());
  EXPECT_EQ(big.error().text, "the answer's body is larger than 1000 bytes");
  EXPECT_EQ(Settings{}.body_limit, default_body_limit);
}

TEST_F(Redirects, ASinkSeesTheFinalHeadAndCanStopTheTransfer) {
  Client client(settings(4));
  std::vector<long> heads;
  std::string body;
  // The sink's first function gets the answer's head and the second the body in pieces; either can
  // return false to stop, and the request then fails with the text given last.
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
  // The two 302 heads on the way are not shown to the sink, only the final 200.
  EXPECT_EQ(heads, std::vector<long>{200});
  EXPECT_EQ(body, "arrived");
  // With a sink the body goes there and is not also collected in the response.
  EXPECT_TRUE(streamed->body.empty());

  // The same sink now turns down the 404 by its head, so the send fails although the exchange
  // itself worked.
  sink.head = [](const Response& head) { return head.status == 200; };
  const auto refused = client.send({"GET", "https://a.pelicorn.test/missing"}, &sink);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text, "stopped");

  // The flag is set before the request begins, so even a target that would answer at once must
  // fail.
  const std::atomic<bool> cancelled = true;
  EXPECT_FALSE(
      client.send({"GET", "https://a.pelicorn.test/hop/0"}, nullptr, &cancelled).has_value());
}

// The body's first piece comes, then nothing for longer than the sink allows.
TEST(StalledAnswer, FailsWithTheSinksTextOnceTheHeadAndFirstPieceArrived) {
  testing::TestCa ca;
  HttpsPeer peer{ca, {"a.pelicorn.test"}, [](const PeerRequest&) {
                   PeerResponse answer{200, {}, "first"};
                   // The pause is ten times the sink's 300 milliseconds, so the stall is noticed
                   // well before the rest is sent.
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
  // What came before the stall has already been handed to the sink and is not taken back.
  EXPECT_EQ(body, "first");
}

TEST_F(Redirects, WithoutTheEnvironmentsProxyADeadProxyVariableChangesNothing) {
  // Both spellings point at a port where no proxy is expected to answer. The no_proxy pair gets no
  // value, so an exemption in the surrounding environment cannot hide the difference between the
  // two clients.
  const ScopedVariable lower("https_proxy", "http://127.0.0.1:1");
  const ScopedVariable upper("HTTPS_PROXY", "http://127.0.0.1:1");
  const ScopedVariable spared("no_proxy", std::nullopt);
  const ScopedVariable spared_upper("NO_PROXY", std::nullopt);
  // "/elsewhere" answers directly, so a limit of zero redirects does not affect the result.
  Settings direct = settings(0);
  direct.environment_proxy = false;
  Client client(direct);
  const auto answer = client.send({"GET", "https://a.pelicorn.test/elsewhere"});
  ASSERT_TRUE(answer.has_value()) << answer.error().text;
  EXPECT_EQ(answer->body, "here");
  // The default honours the variable, and the dead proxy shows it.
  Client honouring(settings(0));
  EXPECT_FALSE(honouring.send({"GET", "https://a.pelicorn.test/elsewhere"}).has_value());
}

}  // namespace
}  // namespace corvane::http
