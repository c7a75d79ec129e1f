/*
 * Checks how reply records are read from JSON and, for IntentResult, written back. reply_refusal
 * yields the error text, or the word "accepted" when the read succeeds, while reply_record yields
 * the record itself for comparison. The texts use both forms a record may take: an object keyed by
 * member name, or an array in declaration order. IntentResult ignores a member it does not know,
 * whereas the head inside LookResult refuses one.
 */
#include <rpc/robot_results.hpp>

#include <json/writer.hpp>

#include "reply_reading.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using rpc_test::reply_record;
using rpc_test::reply_refusal;

struct Case {
  std::string text;
  std::string expected;
};

TEST(IntentResultRead, AcceptedMustBeSaidAndAReasonMayFollow) {
  // An array may stop after `accepted`, so [true] passes with one element although the message for
  // [] speaks of 2; a third element is one too many. An explicit null is refused for `accepted`
  // but taken for `reason`.
  const Case cases[] = {
      {"{}", "missing field `accepted`"},
      {"[]", "invalid length 0, expected struct IntentResult with 2 elements"},
      {"[true]", "accepted"},
      {R"([false,"no",1])", "invalid length 3, expected fewer elements in array"},
      {R"({"accepted":null})", "invalid type: null, expected a boolean"},
      {R"({"accepted":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"accepted":true,"reason":5})", "invalid type: integer `5`, expected a string"},
      {R"({"accepted":true,"reason":null,"later":{"any":[1]}})", "accepted"},
      {"null", "invalid type: null, expected struct IntentResult"},
      {R"("yes")", "invalid type: string \"yes\", expected struct IntentResult"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(reply_refusal<rpc::IntentResult>(c.text), c.expected) << c.text;

  EXPECT_EQ(reply_record<rpc::IntentResult>(R"([false,"policies are off"])"),
            (rpc::IntentResult{false, "policies are off"}));
  // A null reason reads the same as a missing one, and the order of the keys does not matter.
  EXPECT_EQ(reply_record<rpc::IntentResult>(R"({"reason":null,"accepted":true})"),
            (rpc::IntentResult{true, std::nullopt}));
}

TEST(IntentResultRead, WritingLeavesAnAbsentReasonOut) {
  EXPECT_EQ(json::to_string(rpc::to_value(rpc::IntentResult{true, std::nullopt})),
            R"({"accepted":true})");
  EXPECT_EQ(json::to_string(rpc::to_value(rpc::IntentResult{false, "no"})),
            R"({"accepted":false,"reason":"no"})");
}

// Unlike IntentResult, nothing is required here, so {} and [] both read as true without a reason.
// The default covers only an absent member: a null `accepted` is still a type error.
TEST(ChoraleAndThereminResultRead, AnAbsentAcceptedIsTrue) {
  EXPECT_EQ(reply_record<rpc::ChoraleResult>("{}"), (rpc::ChoraleResult{true, std::nullopt}));
  EXPECT_EQ(reply_record<rpc::ChoraleResult>("[]"), (rpc::ChoraleResult{true, std::nullopt}));
  EXPECT_EQ(reply_record<rpc::ThereminResult>(R"([false,"no voice"])"),
            (rpc::ThereminResult{false, "no voice"}));
  EXPECT_EQ(reply_refusal<rpc::ChoraleResult>(R"({"accepted":null})"),
            "invalid type: null, expected a boolean");
  EXPECT_EQ(reply_refusal<rpc::ThereminResult>("[true,null,3]"),
            "invalid length 3, expected fewer elements in array");
  EXPECT_EQ(reply_refusal<rpc::ThereminResult>("7"),
            "invalid type: integer `7`, expected struct ThereminResult");
}

TEST(ModeResultRead, EverythingIsDefaulted) {
  EXPECT_EQ(reply_record<rpc::ModeResult>("{}").mode, "");
  EXPECT_EQ(reply_record<rpc::ModeResult>(R"(["roller"])").mode, "roller");
  EXPECT_EQ(reply_refusal<rpc::ModeResult>(R"({"mode":null})"),
            "invalid type: null, expected a string");
  EXPECT_EQ(reply_refusal<rpc::ModeResult>(R"(["walk","x"])"),
            "invalid length 2, expected fewer elements in array");
}

TEST(LookResultRead, TheHeadIsClosedAndBothMembersAreRequired) {
  // {"head":{}} gets as far as the missing `clamped`, so an empty head is valid in itself. Faults
  // inside the head carry its own wording: five numbers for four angles report length 5, not the
  // outer array's 2.
  const Case cases[] = {
      {"{}", "missing field `head`"},
      {R"({"head":{}})", "missing field `clamped`"},
      {R"({"head":null,"clamped":true})", "invalid type: null, expected struct HeadParams"},
      {R"({"head":{"neck_pitch":0,"eye":1},"clamped":false})",
       "unknown field `eye`, expected one of `neck_pitch`, `head_pitch`, `head_yaw`, `head_roll`"},
      {R"({"head":{"head_yaw":null},"clamped":false})", "invalid type: null, expected f64"},
      {R"([{}])", "invalid length 1, expected struct LookResult with 2 elements"},
      {R"([[0,0,0,0,0],true])", "invalid length 5, expected fewer elements in array"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(reply_refusal<rpc::LookResult>(c.text), c.expected) << c.text;

  auto look = reply_record<rpc::LookResult>(
      R"({"clamped":true,"head":{"neck_pitch":0.1,"head_pitch":-0.2,"head_yaw":3}})");
  // head_roll is absent from the text and becomes 0.0, and the integer 3 is read as 3.0.
  EXPECT_EQ(look.head, (rpc::HeadParams{0.1, -0.2, 3.0, 0.0}));
  EXPECT_TRUE(look.clamped);
  EXPECT_EQ(reply_record<rpc::LookResult>("[[0.5],false]").head.neck_pitch, 0.5);
}

}  // namespace
