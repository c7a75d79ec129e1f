#include "corvane/update/sources.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "corvane/testing/https_peer.hpp"

namespace corvane::update {
namespace {

TEST(UpdateSources, AcceptHttpsOnATrustedHostOnlyWithoutCredentialsOrAnotherPort) {
  struct Case {
    std::string address;
    std::optional<std::string> refusal;
  };
  const std::string credentials = "更新地址包含不允许的认证信息或端口";
  const std::vector<Case> cases = {
      {"https://harrowin.cn/dl/", {}},
      {"https://file.harrowin.cn/dl/Pelicorn-Setup.exe?x=1#y", {}},
      {"https://harrowin.cn:443/dl/", {}},
      {"HTTPS://FILE.Harrowin.CN/dl/", {}},
      {"https://harrowin.cn:8443/dl/", credentials},
      {"https://harrowin.cn:80/dl/", credentials},
      {"https://user@harrowin.cn/dl/", credentials},
      {"https://:secret@harrowin.cn/dl/", credentials},
      {"https://user:secret@harrowin.cn/dl/", credentials},
      {"http://harrowin.cn/dl/", "更新地址必须是 https"},
      {"ftp://harrowin.cn/dl/", "更新地址必须是 https"},
      {"https://cdn.file.harrowin.cn/dl/", "不受信任的更新来源：cdn.file.harrowin.cn"},
      {"https://www.harrowin.cn/dl/", "不受信任的更新来源：www.harrowin.cn"},
      {"https://harrowin.cn.example.test/dl/", "不受信任的更新来源：harrowin.cn.example.test"},
      {"https://127.0.0.1/dl/", "不受信任的更新来源：127.0.0.1"},
      {"harrowin.cn/dl/", "更新地址不合法：harrowin.cn/dl/"},
      {"", "更新地址不合法："},
  };
  for (const auto& c : cases) {
    const auto outcome = check_update_url(c.address);
    if (c.refusal) {
      ASSERT_FALSE(outcome.has_value()) << c.address;
      EXPECT_EQ(outcome.error().text, *c.refusal) << c.address;
    } else {
      EXPECT_TRUE(outcome.has_value()) << c.address << ": " << outcome.error().text;
    }
  }
}

// One peer plays both trusted hosts and an outsider: "/hop/N" redirects N
// times, alternating between the trusted hosts.
struct UpdateRedirects : ::testing::Test {
  static testing::PeerResponse answer(const testing::PeerRequest& request) {
    if (request.target.starts_with("/hop/")) {
      const int left = std::stoi(request.target.substr(5));
      if (left == 0) return {200, {}, "installer"};
      const char* host = left % 2 ? "file.harrowin.cn" : "harrowin.cn";
      return {302,
              {{"Location", "https://" + std::string(host) + "/hop/" + std::to_string(left - 1)}},
              ""};
    }
    if (request.target == "/away") return {302, {{"Location", "https://evil.example.test/x"}}, ""};
    if (request.target == "/plain")
      return {301, {{"Location", "http://file.harrowin.cn/hop/0"}}, ""};
    return {404, {}, ""};
  }
  http::NetworkSeam seam() const {
    auto routes = peer.seam_for("harrowin.cn");
    for (const char* other : {"file.harrowin.cn", "evil.example.test"})
      routes.routes.push_back({other, 443, "127.0.0.1", peer.port()});
    return routes;
  }
  testing::TestCa ca;
  testing::HttpsPeer peer{ca, {"harrowin.cn", "file.harrowin.cn", "evil.example.test"}, answer};
};

TEST_F(UpdateRedirects, FollowFourRedirectsBetweenTrustedHostsAndRefuseTheFifthOrAnyOtherTarget) {
  const auto client = update_client(seam());
  const auto arrived = client->send({"GET", "https://harrowin.cn/hop/4"});
  ASSERT_TRUE(arrived.has_value()) << arrived.error().text;
  EXPECT_EQ(arrived->body, "installer");
  EXPECT_EQ(arrived->url, "https://file.harrowin.cn/hop/0");

  for (const char* refused : {"https://harrowin.cn/hop/5", "https://file.harrowin.cn/away",
                              "https://harrowin.cn/plain"}) {
    const auto outcome = client->send({"GET", refused});
    ASSERT_FALSE(outcome.has_value()) << refused;
    EXPECT_EQ(outcome.error().text, "更新重定向地址不受信任") << refused;
  }
  // Nothing was asked of the outsider or over plain http.
  EXPECT_EQ(peer.requests().size(), 5u + 5u + 1u + 1u);
}

}  // namespace
}  // namespace corvane::update
