// What the shell reads from a message the bridge's script world posted: the
// key is taken off by its length, whatever the page wrote after it, and
// anything that is not a whole call is no call.
#include <gtest/gtest.h>

#include "posted_call.hpp"
#include "corvane/secret_equal.hpp"

namespace corvane::platform::linux_desktop {
namespace {

constexpr std::string_view key = "Kx0=abcdefghij:[]{}?";  // 20 characters, as Z85 makes them

TEST(PostedCall, TheKeyIsTakenByItsLengthAndTheRestIsThePagesCall) {
  struct Case {
    std::string text;
    std::string key;
    long long id;
    std::string command;
    nlohmann::json args;
    std::optional<std::string> bytes;
  };
  const std::string k(key);
  const Case cases[] = {
      {k + R"({"id":7,"cmd":"echo","args":{"text":"你好"}})", k, 7, "echo", {{"text", "你好"}}, {}},
      // A key member written by the page is the page's own argument, not the key.
      {k + R"({"id":1,"cmd":"echo","key":"guessed","args":{}})", k, 1, "echo",
       nlohmann::json::object(), {}},
      // A guess of the right length reaches the key check, which refuses it.
      {std::string(20, 'x') + R"({"id":2,"cmd":"echo"})", std::string(20, 'x'), 2, "echo", nullptr,
       {}},
      // A byte body goes instead of the arguments.
      {k + R"({"id":3,"cmd":"up","bytes":"AQID","args":{"a":1}})", k, 3, "up", nullptr, "AQID"},
      {k + R"({"id":4,"cmd":"up","bytes":5,"args":[1]})", k, 4, "up", {1}, {}},
      // Read alike whether or not it is in the form the page's script writes.
      {k + R"({"cmd":"echo","args":{"n":[1,{"m":null}]},"id":12})", k, 12, "echo",
       {{"n", {1, {{"m", nullptr}}}}}, {}},
      {k + R"({"id":5,"cmd":"say \"hi\"\\now","args":{}})", k, 5, "say \"hi\"\\now",
       nlohmann::json::object(), {}},
      {k + R"({"id":6,"cmd":"echo","args":{"a":1},"more":true})", k, 6, "echo", {{"a", 1}}, {}},
      {k + R"({ "id": 0, "cmd": "echo" })", k, 0, "echo", nullptr, {}},
      {k + R"({"id":-3,"cmd":"echo","args":"x"})", k, -3, "echo", "x", {}},
  };
  for (const auto& c : cases) {
    const auto call = read_posted_call(c.text, key.size());
    ASSERT_TRUE(call.has_value()) << c.text;
    EXPECT_EQ(call->key, c.key) << c.text;
    EXPECT_EQ(call->id, c.id) << c.text;
    EXPECT_EQ(call->command, c.command) << c.text;
    EXPECT_EQ(call->args, c.args) << c.text;
    EXPECT_EQ(call->bytes, c.bytes) << c.text;
  }
}

TEST(PostedCall, ATextThatIsNoWholeCallIsNoCall) {
  const std::string k(key);
  const std::string texts[] = {
      "",
      k.substr(0, 19),
      k,
      k + "null",
      k + "[1]",
      k + R"({"id":1,"cmd":"echo")",
      k + R"({"cmd":"echo"})",
      k + R"({"id":"1","cmd":"echo"})",
      k + R"({"id":1.5,"cmd":"echo"})",
      k + R"({"id":1,"cmd":3})",
      k + R"({"id":01,"cmd":"echo","args":{}})",
      k + "{\"id\":1,\"cmd\":\"ec\x01ho\",\"args\":{}}",
      k + R"({"id":1,"cmd":"echo","args":{})",
      k + R"({"id":1,"cmd":"echo","args":{}}})",
      // Without the key in front, the call's own start is taken as the key.
      R"({"id":1,"cmd":"echo","args":{}})",
  };
  for (const auto& text : texts) EXPECT_FALSE(read_posted_call(text, key.size()).has_value()) << text;
}

TEST(SecretEqual, OnlyTheWholeSecretIsTheSecret) {
  const std::string k(key);
  struct Case {
    std::string claimed;
    bool equal;
  };
  const Case cases[] = {
      {k, true},
      {"x" + k.substr(1), false},
      {k.substr(0, 19) + "x", false},
      {k.substr(0, 19), false},
      {k + "x", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(secret_equal(key, c.claimed), c.equal) << c.claimed;
}

}  // namespace
}  // namespace corvane::platform::linux_desktop
