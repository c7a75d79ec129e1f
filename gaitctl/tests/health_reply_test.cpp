// The health answer read from a reply as the client reads it.
#include <gaitctl/reply.hpp>
#include <rpc/envelope.hpp>
#include <rpc/health_result.hpp>

#include <gtest/gtest.h>

namespace {

// Returns "read" on success and the refusal text otherwise, so a test can compare either with one
// string. A line that is no response at all fails the test and returns early, before the empty
// reply would be dereferenced.
std::string health_refusal(std::string_view line) {
  auto reply = rpc::Response::read(line);
  EXPECT_TRUE(reply) << line;
  if (!reply) return "unreadable line";
  auto health = gaitctl::result_as<rpc::HealthResult>(*reply);
  return health ? "read" : health.error();
}

TEST(HealthReply, NullAndMissingResultAreRefusedAlike) {
  const std::string null_text = "invalid type: null, expected struct HealthResult";
  EXPECT_EQ(health_refusal(R"({"jsonrpc":"2.0","id":2,"result":null})"), null_text);
  EXPECT_EQ(health_refusal(R"({"jsonrpc":"2.0","id":2})"), null_text);
  // An array is accepted as well as an object. Only acceptance is checked here, not the values
  // read.
  EXPECT_EQ(health_refusal(R"({"jsonrpc":"2.0","id":2,"result":[true,false]})"), "read");
  EXPECT_EQ(health_refusal(R"({"jsonrpc":"2.0","id":2,"result":{"healthy":true,"roll":1}})"),
            "read");
}

}  // namespace
