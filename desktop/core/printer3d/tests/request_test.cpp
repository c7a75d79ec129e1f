/*
 * Pins how a printer request is read, once through the bridge and once through `read_request`
 * directly. The first test sends raw argument text to `printer_status` and compares the whole
 * answer, so the wording of a refusal is part of the contract. The second parses the JSON itself
 * and looks at the members that come out. Both count on a null optional member being treated like
 * one that was left out.
 */
#include "corvane/printer3d/request.hpp"

#include <gtest/gtest.h>

#include <string>

#include "print_fixture.hpp"

namespace corvane::printer3d {
namespace {

using fixture::PrintCommands;

// A refused case expects this prefix plus its own reason and nothing after it.
constexpr const char* refusal = "invalid args `request` for command `printer_status`: ";
// The scope object is closed but the request around it is not, so a case appends its members to
// `with_scope` and ends with `}}`.
constexpr const char* scope =
    R"("scope":{"accountUuid":"a1","deviceId":"d2","jobId":"j3","modelVersion":7})";

struct EnvelopeCase {
  std::string args;
  std::string reason;  // empty: the body runs
};

// A missing `jobId` is never the complaint: the case with `modelVersion` given as "7" has no
// `jobId` either, yet is refused for the type of the version. Unknown members pass, both in the
// request and in its scope.
TEST_F(PrintCommands, TheBridgeRefusesAMalformedRequestBeforeTheBodyRuns) {
  bind("a1", "d2");
  const std::string with_scope = std::string("{\"request\":{") + scope;
  const EnvelopeCase cases[] = {
      {"{}", "command printer_status missing required key request"},
      {R"({"request":null})", "invalid type: null, expected a map"},
      {R"({"request":{}})", "missing field `scope`"},
      {R"({"request":{"scope":{"accountUuid":"a1","jobId":"j3","modelVersion":7}}})",
       "missing field `deviceId`"},
      {R"({"request":{"scope":{"deviceId":"d2"}}})", "missing field `accountUuid`"},
      {R"({"request":{"scope":{"accountUuid":"a1","deviceId":"d2","modelVersion":"7"}}})",
       R"(invalid type: string "7", expected an unsigned integer)"},
      {with_scope + R"(,"modelUrl":3}})", "invalid type: integer `3`, expected a string"},
      {with_scope + R"(,"usePainting":"yes"}})",
       R"(invalid type: string "yes", expected a boolean)"},
      {with_scope + R"(,"paintingRevision":-1}})",
       "invalid type: integer `-1`, expected an unsigned integer"},
      {with_scope + R"(,"paintingRevision":1.5}})",
       "invalid type: floating point `1.5`, expected an unsigned integer"},
      {with_scope + R"(,"sizeMm":"80"}})", R"(invalid type: string "80", expected a number)"},
      {with_scope + R"(,"sizeMm":80}})", ""},
      {with_scope + R"(,"sizeMm":80.5}})", ""},
      {with_scope + R"(,"paintingRevision":3,"usePainting":true,"painting":[1,{"x":2}]}})", ""},
      {with_scope +
           R"(,"modelUrl":null,"usePainting":null,"paintingRevision":null,"sizeMm":null,)"
           R"("painting":null,"kind":null,"outputId":null,"printerId":null,"meshHash":null,)"
           R"("verificationUrl":null,"unknown":1}})",
       ""},
      {R"({"request":{"scope":{"accountUuid":"a1","deviceId":"d2","jobId":"j3","modelVersion":7,)"
       R"("extra":"x"}}})",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const auto answer = outcome("printer_status", c.args);
    // No case stores a status, so an accepted request finds the idle default; the cases share one
    // model folder, and that does not change the answer.
    if (c.reason.empty())
      EXPECT_EQ(nlohmann::json::parse(answer).at("phase"), "idle");
    else
      EXPECT_EQ(answer, refusal + c.reason);
  }
  // Only the accepted requests reached the body, which made the one model folder.
  EXPECT_TRUE(std::filesystem::is_directory(model()));
}

// In the scope, a null `jobId` reads as an empty string and an absent `modelVersion` as 0, so
// neither can be told from a given "" or 0. The members outside the scope stay unset instead.
TEST(PrintRequest, AbsentAndNullMembersAreUnsetAndGivenOnesKeepTheirValues) {
  const auto bare = read_request(nlohmann::json::parse(
      R"({"scope":{"accountUuid":"a","deviceId":"d","jobId":null},"painting":null,"kind":null})"));
  EXPECT_EQ(bare.scope.accountUuid, "a");
  EXPECT_EQ(bare.scope.deviceId, "d");
  EXPECT_EQ(bare.scope.jobId, "");
  EXPECT_EQ(bare.scope.modelVersion, 0u);
  EXPECT_FALSE(bare.painting || bare.kind || bare.sizeMm || bare.paintingRevision ||
               bare.usePainting || bare.modelUrl || bare.verificationUrl || bare.outputId ||
               bare.printerId || bare.meshHash);

  // The version is 2^64 - 1, the largest 64-bit unsigned value; reading it through a signed
  // integer or a double would change it.
  const auto full = read_request(nlohmann::json::parse(R"({
    "scope":{"accountUuid":"a","deviceId":"d","jobId":"j","modelVersion":18446744073709551615},
    "verificationUrl":"v","modelUrl":"m","kind":"paint.stl","painting":{"faces":[0,1]},
    "outputId":"o","printerId":"p","sizeMm":80.5,"usePainting":false,
    "paintingRevision":12,"meshHash":"h"})"));
  EXPECT_EQ(full.scope.jobId, "j");
  EXPECT_EQ(full.scope.modelVersion, 18446744073709551615u);
  EXPECT_EQ(full.verificationUrl, "v");
  EXPECT_EQ(full.modelUrl, "m");
  EXPECT_EQ(full.kind, "paint.stl");
  EXPECT_EQ(full.painting, nlohmann::json::parse(R"({"faces":[0,1]})"));
  EXPECT_EQ(full.outputId, "o");
  EXPECT_EQ(full.printerId, "p");
  EXPECT_EQ(full.sizeMm, 80.5);
  EXPECT_EQ(full.usePainting, false);
  EXPECT_EQ(full.paintingRevision, 12u);
  EXPECT_EQ(full.meshHash, "h");
}

}  // namespace
}  // namespace corvane::printer3d
