/*
 * Pins how JSON replies become connection states, connection results and pad records, and the
 * exact wording when a reply does not fit. reply_record gives the record to compare, and
 * reply_refusal gives the message as text. Messages are compared whole, so a changed count or a
 * reordered word list fails here.
 */
#include <rpc/net_records.hpp>
#include <rpc/pad_records.hpp>

#include "reply_reading.hpp"

#include <gtest/gtest.h>

namespace {

using rpc_test::reply_record;
using rpc_test::reply_refusal;

// A word may stand alone or be the single key of an object holding null. Read directly like this,
// an empty object in place of null is refused.
TEST(NetStateRead, WordOrSingleMemberMap) {
  EXPECT_EQ(reply_record<rpc::NetState>(R"("connecting")"), rpc::NetState::connecting);
  EXPECT_EQ(reply_record<rpc::NetState>(R"({"connecting":null})"), rpc::NetState::connecting);
  const std::pair<std::string_view, std::string_view> refused[] = {
      {R"({"connecting":{}})", "invalid type: map, expected unit"},
      {"{}", "invalid value: map, expected map with a single key"},
      {R"({"connected":null,"connecting":null})", "invalid value: map, expected map with a single key"},
      {"3", "invalid type: integer `3`, expected string or map"},
      {R"("Connected")",
       "unknown variant `Connected`, expected one of `connected`, `connecting`, `disconnected`, "
       "`unavailable`"},
  };
  for (const auto& [text, message] : refused)
    EXPECT_EQ(reply_refusal<rpc::NetState>(text), message) << text;
}

TEST(ConnectResultRead, VariantsAndTheirWordLists) {
  using namespace rpc::connect_result;
  // The cast wraps the variant in the outcome member's own type so that both sides compare, and
  // the outer parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(reply_record<rpc::ConnectResult>(R"({"outcome":"connected","ssid":"home"})").outcome,
            (decltype(rpc::ConnectResult::outcome)(Connected{"home", std::nullopt})));
  // Inside the variant, buffered rules: an empty object under the word.
  EXPECT_EQ(reply_record<rpc::ConnectResult>(R"({"outcome":"failed","reason":{"timeout":{}}})")
                .outcome,
            (decltype(rpc::ConnectResult::outcome)(Failed{rpc::ConnectFailure::timeout, {}})));
  EXPECT_EQ(reply_refusal<rpc::ConnectResult>(R"({"outcome":"failed","reason":"bad","detail":"x"})"),
            "unknown variant `bad`, expected one of `bad_key`, `not_found`, `timeout`, "
            "`unsupported`, `other`");
  // The tag uses up the first element and the counts cover what follows it, so one element leaves
  // 0 of 2 members, and four elements leave 3.
  EXPECT_EQ(reply_refusal<rpc::ConnectResult>(R"(["connected"])"),
            "invalid length 0, expected struct variant ConnectResult::Connected with 2 elements");
  EXPECT_EQ(reply_refusal<rpc::ConnectResult>(R"(["connected","s",null,1])"),
            "invalid length 3, expected 2 elements in sequence");
}

TEST(PadPairResultRead, PairedCarriesThePad) {
  using namespace rpc::pad_pair_result;
  auto paired = reply_record<rpc::PadPairResult>(
      R"({"outcome":"paired","pad":["aa:bb","Nova",true,true,false]})");
  EXPECT_EQ(paired.outcome, (decltype(paired.outcome)(Paired{{"aa:bb", "Nova", true, true, false}})));
  EXPECT_EQ(reply_refusal<rpc::PadPairResult>(R"({"outcome":"zz"})"),
            "unknown variant `zz`, expected `paired` or `failed`");
  // For a plain record the count covers the whole array, as no tag is taken off first.
  EXPECT_EQ(reply_refusal<rpc::Pad>(R"(["aa","n",true,true])"),
            "invalid length 4, expected struct Pad with 5 elements");
  EXPECT_EQ(reply_refusal<rpc::Pad>(R"(["aa","n",true,true,true,1])"),
            "invalid length 6, expected fewer elements in array");
}

}  // namespace
