/*
 * Drives the bridge through a Harness with small commands and checks both the exact refusal texts
 * and whether the handler ran. The handlers count their runs in an atomic that the test owns, so a
 * refusal must leave the count unchanged. The last test answers from another thread and covers the
 * rule that only the first answer counts.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "corvane/testing/harness.hpp"

namespace corvane::platform {
namespace {

using testing::From;
using testing::Harness;

// The handler keeps a reference to runs, so the counter must outlive the harness; the tests
// declare it first for that reason. Reading args["text"] without a check relies on the bridge,
// because text is required and operator[] on a const json needs the key to exist.
Command echo_command(std::atomic<int>& runs) {
  return {"echo",
          {{"text", ArgKind::string},
           {"count", ArgKind::unsigned_number, false},
           {"options", ArgKind::object, false}},
          [&runs](const Invocation& call, Reply reply) {
            ++runs;
            reply.resolve(nlohmann::ordered_json{{"text", call.args["text"]},
                                                 {"from", call.window->label()}});
          }};
}

TEST(Bridge, ChecksArgumentsBeforeTheHandlerRuns) {
  std::atomic<int> runs = 0;
  Harness harness;
  harness.add(echo_command(runs));
  struct Case {
    nlohmann::json args;
    const char* refusal;
  };
  // A missing text and a null text are refused differently: the first is a missing key, the second
  // a value of the wrong type. The -1 is a number but is stored as signed, so it does not fit
  // count.
  const Case cases[] = {
      {nlohmann::json::object(),
       "invalid args `text` for command `echo`: command echo missing required key text"},
      {{{"text", nullptr}},
       "invalid args `text` for command `echo`: invalid type: null, expected a string"},
      {{{"text", 3}},
       "invalid args `text` for command `echo`: invalid type: integer `3`, expected a string"},
      {{{"text", "a"}, {"count", -1}},
       "invalid args `count` for command `echo`: invalid type: integer `-1`, expected an unsigned "
       "integer"},
      {{{"text", "a"}, {"options", "x"}},
       "invalid args `options` for command `echo`: invalid type: string \"x\", expected a map"},
  };
  for (const auto& c : cases) {
    const auto answer = harness.call("echo", c.args);
    ASSERT_FALSE(answer.has_value()) << c.args.dump();
    EXPECT_EQ(answer.error().text, c.refusal);
  }
  EXPECT_EQ(runs, 0);

  // A null count is the same as none because count is optional. The label "auth" has to come back,
  // which shows that the handler sees the calling window.
  const auto answer =
      harness.call("echo", {{"text", "好"}, {"count", nullptr}}, From{.label = "auth"});
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(std::get<nlohmann::ordered_json>(*answer),
            (nlohmann::ordered_json{{"text", "好"}, {"from", "auth"}}));
  EXPECT_EQ(runs, 1);
}

TEST(Bridge, ChecksTheDeclaredMembersOfAnObjectArgument) {
  std::atomic<int> runs = 0;
  Harness harness;
  harness.add({"nested",
               {{"options",
                 ArgKind::object,
                 true,
                 {{"name", ArgKind::string}, {"size", ArgKind::unsigned_number, false}}}},
               [&runs](const Invocation&, Reply reply) {
                 ++runs;
                 reply.resolve(nlohmann::ordered_json());
               }});
  const std::string prefix = "invalid args `options` for command `nested`: ";
  struct Case {
    nlohmann::json options;
    std::string refusal;
  };
  // Member problems carry the prefix of the outer argument, options, and name the member itself
  // only when it is missing.
  const Case cases[] = {
      {nlohmann::json::object(), prefix + "missing field `name`"},
      {{{"name", nullptr}}, prefix + "invalid type: null, expected a string"},
      {{{"name", true}}, prefix + "invalid type: boolean `true`, expected a string"},
      {{{"name", "a"}, {"size", "1"}},
       prefix + "invalid type: string \"1\", expected an unsigned integer"},
  };
  for (const auto& c : cases) {
    const auto answer = harness.call("nested", {{"options", c.options}});
    ASSERT_FALSE(answer.has_value()) << c.options.dump();
    EXPECT_EQ(answer.error().text, c.refusal);
  }
  EXPECT_EQ(runs, 0);
  // The size is written 3u because a plain 3 would be stored as signed and refused. The undeclared
  // key extra is ignored.
  for (const auto& options :
       {nlohmann::json{{"name", "a"}}, nlohmann::json{{"name", "a"}, {"size", nullptr}},
        nlohmann::json{{"name", "a"}, {"size", 3u}, {"extra", 1}}})
    EXPECT_TRUE(harness.call("nested", {{"options", options}}).has_value()) << options.dump();
  EXPECT_EQ(runs, 3);
}

TEST(Bridge, RefusesUnknownCommandsWrongKeysAndWhatThePermissionCheckRefuses) {
  std::atomic<int> runs = 0;
  // Allows only pages on the local origin. A window whose address cannot be read is refused as
  // well, since url is then empty.
  Harness harness([](const Call& call) -> std::optional<std::string> {
    const auto url = call.window->current_url();
    if (url && url->starts_with("corvane://localhost/")) return std::nullopt;
    return "Command " + call.command + " not allowed by ACL";
  });
  harness.add(echo_command(runs));
  // This call passes the permission check, so the answer comes from the command lookup.
  EXPECT_EQ(harness.call("missing").error().text, "Command missing not found");
  EXPECT_EQ(harness
                .call("echo", {{"text", "a"}},
                      From{.label = "browser", .url = "https://elsewhere.example/"})
                .error()
                .text,
            "Command echo not allowed by ACL");

  std::optional<Result<Answer>> seen;
  // Goes to the bridge directly in order to pass a wrong key. The refusal arrives before call
  // returns, so seen can be read at once.
  harness.bridge.call({"echo", "not-the-key", {{"text", "a"}}, harness.fakes.windows.find("main")},
                      Reply([&](Result<Answer> outcome) { seen = std::move(outcome); }));
  ASSERT_TRUE(seen.has_value());
  EXPECT_FALSE(seen->has_value());
  EXPECT_EQ(runs, 0);
  // The name echo is already taken in this harness, so adding it again must fail.
  EXPECT_FALSE(harness.bridge.add(echo_command(runs)).has_value());
}

TEST(Bridge, AnAsynchronousHandlerAnswersOnceFromAnotherThread) {
  Harness harness;
  std::vector<std::thread> workers;
  harness.add({"later", {}, [&](const Invocation&, Reply reply) {
                 // The thread needs its own copy of reply, because the handler returns without
                 // waiting for it.
                 workers.emplace_back([reply] {
                   reply.resolve(std::vector<std::uint8_t>{1, 2, 3});
                   reply.reject("too late");  // a second answer is dropped
                 });
               }});
  const auto answer = harness.call("later");
  // Joined before the assertions: a failing ASSERT returns from the test, and destroying a thread
  // that is still joinable ends the program.
  for (auto& worker : workers) worker.join();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(std::get<std::vector<std::uint8_t>>(*answer), (std::vector<std::uint8_t>{1, 2, 3}));
}

}  // namespace
}  // namespace corvane::platform
