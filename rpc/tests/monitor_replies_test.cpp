// The first answers of the monitor's streams, as the clients read them.
#include <rpc/monitor_replies.hpp>

#include <gtest/gtest.h>

#include "reply_reading.hpp"

namespace {

using rpc_test::reply_record;
using rpc_test::reply_refusal;

TEST(PadInputResultRead, AcceptedIsNeededAndTheReasonMayBeLeftOut) {
  // The expected value for both spellings below. An array may stop early as long as the elements
  // left out are optional, so [true] reads like {"accepted":true}, while [] lacks the one that is
  // needed.
  const rpc::PadInputResult granted{true, std::nullopt};
  EXPECT_EQ(reply_record<rpc::PadInputResult>(R"({"accepted":true})"), granted);
  EXPECT_EQ(reply_record<rpc::PadInputResult>("[true]"), granted);
  EXPECT_EQ(reply_record<rpc::PadInputResult>(R"([false,"busy"])"),
            (rpc::PadInputResult{false, "busy"}));
  EXPECT_EQ(reply_refusal<rpc::PadInputResult>("[]"),
            "invalid length 0, expected struct PadInputResult with 2 elements");
  EXPECT_EQ(reply_refusal<rpc::PadInputResult>(R"({"reason":"x"})"), "missing field `accepted`");
  EXPECT_EQ(reply_refusal<rpc::PadInputResult>("null"),
            "invalid type: null, expected struct PadInputResult");
}

TEST(SubscribeResultRead, EveryMemberHasItsDefault) {
  // An empty object and an empty array both fall back to the defaults for every member.
  EXPECT_EQ(reply_record<rpc::SubscribeResult>("{}"), rpc::SubscribeResult{});
  EXPECT_EQ(reply_record<rpc::SubscribeResult>("[]"), rpc::SubscribeResult{});
  // The null leaves sitstand unset, and the unknown member extra is passed over.
  const auto loaded = reply_record<rpc::SubscribeResult>(
      R"({"accepted":true,"walk":"w","sitstand":null,"skills":["wave"],"extra":1})");
  EXPECT_TRUE(loaded.accepted);
  EXPECT_EQ(loaded.walk, "w");
  EXPECT_EQ(loaded.sitstand, std::nullopt);
  EXPECT_EQ(loaded.skills, std::vector<std::string>{"wave"});
  // By position unavailable is the fourth element, so null has to hold the place of sitstand.
  EXPECT_EQ(reply_record<rpc::SubscribeResult>(R"([true,"w",null,"no set"])").unavailable,
            "no set");
  // Having a default covers a missing member only; a null where a sequence belongs is still
  // refused.
  EXPECT_EQ(reply_refusal<rpc::SubscribeResult>(R"({"skills":null})"),
            "invalid type: null, expected a sequence");
}

}  // namespace
