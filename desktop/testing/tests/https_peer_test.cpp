/*
 * Checks the HTTPS test server from a real client: a request under the service's name arrives and
 * is answered, and a certificate with the wrong name or from an unknown CA stops the client before
 * the server records any request.
 */
#include "corvane/testing/https_peer.hpp"

#include <gtest/gtest.h>

#include "corvane/form_urlencoded.hpp"

namespace corvane::testing {
namespace {

TEST(HttpsPeer, AnswersTheClientUnderTheServiceNameWithTheTestCa) {
  TestCa ca;
  HttpsPeer peer(ca, {"sso.pelicorn.test"}, [](const PeerRequest& request) {
    return PeerResponse{200, {{"X-Seen", request.method}}, "echo:" + request.body};
  });
  http::Client client({.seam = peer.seam_for("sso.pelicorn.test")});
  const auto response = client.send(
      {"POST", "https://sso.pelicorn.test/oidc/token",
       {{"Content-Type", "application/x-www-form-urlencoded"}},
       form::serialize({{"grant_type", "authorization_code"}, {"redirect_uri", "app://callback"}})});
  ASSERT_TRUE(response.has_value()) << response.error().text;
  EXPECT_EQ(response->status, 200);
  // Sent as X-Seen, so the lookup must ignore case.
  EXPECT_EQ(response->header("x-seen"), "POST");
  EXPECT_EQ(response->body, "echo:grant_type=authorization_code&redirect_uri=app%3A%2F%2Fcallback");

  const auto requests = peer.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/oidc/token");
  EXPECT_EQ(requests[0].header("host"), "sso.pelicorn.test");
}

TEST(HttpsPeer, ACertificateForAnotherNameOrAnUntrustedCaIsRefused) {
  TestCa ca, stranger;
  HttpsPeer peer(ca, {"other.pelicorn.test"}, [](const PeerRequest&) { return PeerResponse{}; });
  // The CA is the right one here, so only the name can cause the refusal.
  http::Client wrong_name({.seam = peer.seam_for("sso.pelicorn.test")});
  EXPECT_FALSE(wrong_name.send({"GET", "https://sso.pelicorn.test/"}).has_value());

  auto seam = peer.seam_for("other.pelicorn.test");
  // Now the name matches and the CA alone is wrong.
  seam.extra_ca_file = stranger.ca_file().string();
  http::Client wrong_ca({.seam = seam});
  EXPECT_FALSE(wrong_ca.send({"GET", "https://other.pelicorn.test/"}).has_value());
  EXPECT_TRUE(peer.requests().empty());
}

}  // namespace
}  // namespace corvane::testing
