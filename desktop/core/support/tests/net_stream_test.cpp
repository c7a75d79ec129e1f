#include "corvane/net_stream.hpp"

#include <gtest/gtest.h>

#include "corvane/testing/https_peer.hpp"

namespace corvane::net {
namespace {

using testing::PeerRequest;
using testing::PeerResponse;

// A relay-like peer with a certificate for "relay.test" from a test CA.
struct VerifiedStream : ::testing::Test {
  StreamResult<std::unique_ptr<NetStream>> connect() {
    return NetStream::connect("relay.test", 443, std::chrono::seconds(10), {&quiet},
                              peer.seam_for("relay.test"));
  }
  testing::TestCa ca;
  testing::HttpsPeer peer{ca, {"relay.test"}, [](const PeerRequest&) {
                            return PeerResponse{200, {}, "hi"};
                          }};
  CancelWriter never;
  CancelWatcher quiet = never.watcher();
};

TEST_F(VerifiedStream, TheCaAndTheNameMustVouchForThePeer) {
  auto stream = connect();
  ASSERT_TRUE(stream.has_value()) << stream.error().text;
  ASSERT_TRUE((*stream)
                  ->start_tls({"relay.test", true, ca.ca_file().string()}, std::chrono::seconds(10),
                              {&quiet})
                  .has_value());
  const std::string request = "GET / HTTP/1.1\r\nHost: relay.test\r\nContent-Length: 0\r\n\r\n";
  ASSERT_TRUE((*stream)->write(request, std::chrono::seconds(10), {&quiet}).has_value());
  std::string answer;
  char buffer[4096];
  while (true) {
    const auto got = (*stream)->read(buffer, {&quiet});
    ASSERT_TRUE(got.has_value()) << got.error().text;
    if (*got == 0) break;
    answer.append(buffer, *got);
  }
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
  EXPECT_TRUE(answer.ends_with("\r\n\r\nhi")) << answer;

  struct Case {
    TlsOptions options;
  };
  const Case refused[] = {{{"other.test", true, ca.ca_file().string()}}, {{"relay.test", true}}};
  for (const auto& c : refused) {
    auto again = connect();
    ASSERT_TRUE(again.has_value());
    const auto secured = (*again)->start_tls(c.options, std::chrono::seconds(10), {&quiet});
    ASSERT_FALSE(secured.has_value()) << c.options.server_name;
    EXPECT_EQ(secured.error().ending, Ending::failed);
    EXPECT_TRUE(secured.error().text.starts_with("TLS handshake: ")) << secured.error().text;
  }
}

TEST_F(VerifiedStream, ACancelledSignalEndsEveryWaitAtOnce) {
  CancelWriter cancel;
  cancel.cancel();
  const auto cancelled = cancel.watcher();
  const auto refused = NetStream::connect("relay.test", 443, std::chrono::seconds(10),
                                          {&quiet, &cancelled}, peer.seam_for("relay.test"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().ending, Ending::cancelled);
  auto stream = connect();
  ASSERT_TRUE(stream.has_value());
  char buffer[16];
  EXPECT_EQ((*stream)->read(buffer, {&cancelled}).error().ending, Ending::cancelled);
  EXPECT_EQ((*stream)->write("x", std::chrono::seconds(1), {&cancelled}).error().ending,
            Ending::cancelled);
}

}  // namespace
}  // namespace corvane::net
