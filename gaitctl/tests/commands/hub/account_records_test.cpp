// The update daemon's account and hub records as the tool reads them.
#include <json/reader.hpp>
#include <rpc/account_records.hpp>
#include <rpc/hub_records.hpp>
#include <rpc/record_text.hpp>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "../../../rpc/tests/reply_reading.hpp"

namespace {

using rpc_test::reply_record;
using rpc_test::reply_refusal;

// Feeds JSON reply texts to the record readers and checks either the record that comes out or the
// exact wording of the refusal. reply_record hands back the record, reply_refusal the reason as
// text, and the tables pair each text with the refusal it should give. A record may arrive as an
// object with named members or as an array with its members by position, so both forms are tried.
// No daemon runs here; the texts stand for what one would send.
struct Case {
  std::string_view text;
  std::string_view refusal;
};

TEST(AccountRecords, LoginCodesNeedEveryMember) {
  // The first text carries an unknown member x and still reads, which reply_refusal reports as
  // "accepted". The third lacks both user_code and expires_in, and only user_code is named. Arrays
  // are held to exactly five elements: four are too few, six too many.
  const Case cases[] = {
      {R"({"user_code":"C","verification_uri":"u","verification_uri_complete":"v","expires_in":600,"interval":5,"x":[]})",
       "accepted"},
      {R"({"user_code":"C","verification_uri":"u","verification_uri_complete":"v","expires_in":600})",
       "missing field `interval`"},
      {R"({"verification_uri":"u","verification_uri_complete":"v","interval":5})",
       "missing field `user_code`"},
      // Keys are matched exactly.
      {R"({"User_code":"C","verification_uri":"u","verification_uri_complete":"v","expires_in":6,"interval":5})",
       "missing field `user_code`"},
      {R"({"user_code":null,"verification_uri":"u","verification_uri_complete":"v","expires_in":6,"interval":5})",
       "invalid type: null, expected a string"},
      {R"({"user_code":"C","verification_uri":"u","verification_uri_complete":"v","expires_in":900.0,"interval":5})",
       "invalid type: floating point `900.0`, expected u64"},
      {R"(["C","u","v",600])",
       "invalid length 4, expected struct AccountLoginResult with 5 elements"},
      {R"(["C","u","v",600,5,1])", "invalid length 6, expected fewer elements in array"},
  };
  // The text is streamed so that a failure names the entry of the table it came from.
  for (const Case& c : cases)
    EXPECT_EQ(reply_refusal<rpc::AccountLoginResult>(c.text), c.refusal) << c.text;
}

TEST(AccountRecords, StatusReadsNothingKnownFromAnEmptyObjectOrThreeNulls) {
  // An absent member and a null one both read as nothing known, so these two texts equal a default
  // record.
  EXPECT_EQ(reply_record<rpc::AccountStatusResult>("{}"), rpc::AccountStatusResult{});
  EXPECT_EQ(reply_record<rpc::AccountStatusResult>("[null,null,null]"), rpc::AccountStatusResult{});
  // An empty array is refused where an empty object is not, since the array form needs all three
  // places filled, if only with null. 9223372036854775808 is 2^63, one more than an i64 holds.
  const Case cases[] = {
      {"[]", "invalid length 0, expected struct AccountStatusResult with 3 elements"},
      {"null", "invalid type: null, expected struct AccountStatusResult"},
      {R"({"account":{"username":"a","token_expires_in":1.5,"refreshable":true}})",
       "invalid type: floating point `1.5`, expected i64"},
      {R"({"account":{"username":"a","token_expires_in":9223372036854775808,"refreshable":true}})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"account":{"refreshable":true}})", "missing field `username`"},
      {R"({"account":["a",5]})", "invalid length 2, expected struct Account with 3 elements"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(reply_refusal<rpc::AccountStatusResult>(c.text), c.refusal) << c.text;

  // The outer record is an object while account and login are arrays, so the two forms may be
  // mixed by level. The -30 must survive as a negative number: it marks a token already past its
  // end.
  const auto signed_in = reply_record<rpc::AccountStatusResult>(
      R"({"account":["alice",-30,false],"login":["C","u","v",59,5],"last_error":"x"})");
  // Stops the test here if either is absent, because the lines below dereference both.
  ASSERT_TRUE(signed_in.account && signed_in.login);
  EXPECT_EQ(signed_in.account->token_expires_in, -30);
  EXPECT_EQ(signed_in.login->expires_in, 59u);
  // Written back for the health report's JSON: every member, null when absent.
  EXPECT_EQ(rpc::compact_text(rpc::AccountStatusResult{}),
            R"({"account":null,"login":null,"last_error":null})");
}

TEST(AccountRecords, LogoutTellsWhoWasSignedOut) {
  // was is optional, so an absent member and a null one read alike.
  EXPECT_EQ(reply_record<rpc::AccountLogoutResult>("{}").was, std::nullopt);
  EXPECT_EQ(reply_record<rpc::AccountLogoutResult>(R"({"was":null})").was, std::nullopt);
  EXPECT_EQ(reply_record<rpc::AccountLogoutResult>(R"(["alice"])").was, "alice");
  // The array form has no such leniency: its one place must be there.
  EXPECT_EQ(reply_refusal<rpc::AccountLogoutResult>("[]"),
            "invalid length 0, expected struct AccountLogoutResult with 1 element");
}

TEST(HubRecords, SearchHitsDefaultEveryMember) {
  // Unlike the account status, this record also reads from an empty array, leaving its members at
  // their defaults.
  EXPECT_TRUE(reply_record<rpc::PolicySearchResult>("{}").models.empty());
  EXPECT_TRUE(reply_record<rpc::PolicySearchResult>("[]").models.empty());
  // A default stands in for an absent member only; an explicit null is refused for the list, and
  // for a hit's id below.
  EXPECT_EQ(reply_refusal<rpc::PolicySearchResult>(R"({"models":null})"),
            "invalid type: null, expected a sequence");
  EXPECT_EQ(reply_refusal<rpc::PolicySearchResult>(R"({"models":[{"id":null}]})"),
            "invalid type: null, expected a string");

  // Three hits in three forms: an empty object, an array that stops after likes, and a full array
  // of six whose null in the likes place is accepted.
  const auto search = reply_record<rpc::PolicySearchResult>(
      R"({"models":[{}, ["org/a", "official", 3], ["org/b","community",null,7,"d","p"]]})");
  // The indexing below needs all three hits to be there.
  ASSERT_EQ(search.models.size(), 3u);
  EXPECT_EQ(search.models[0], rpc::PolicySearchHit{});
  EXPECT_EQ(search.models[1].likes, 3u);
  EXPECT_EQ(search.models[2].downloads, 7u);
  EXPECT_EQ(search.models[2].preview, "p");
  // Elements are read in order, so the number in the id's place is refused before the seventh
  // element is noticed. With six readable elements, as in the next text, the surplus is what gets
  // reported.
  EXPECT_EQ(reply_refusal<rpc::PolicySearchResult>(R"({"models":[[1,2,3,4,5,6,7]]})"),
            "invalid type: integer `1`, expected a string");
  EXPECT_EQ(reply_refusal<rpc::PolicySearchResult>(R"({"models":[["a","b",1,2,"d","p",7]]})"),
            "invalid length 7, expected fewer elements in array");
}

TEST(HubRecords, ChecksAndInstallsReadWhatIsThere) {
  EXPECT_EQ(reply_record<rpc::PolicyCheckResult>("{}"), rpc::PolicyCheckResult{});
  EXPECT_EQ(reply_refusal<rpc::PolicyCheckResult>(R"({"versions":["a",2]})"),
            "invalid type: integer `2`, expected a string");
  EXPECT_EQ(reply_refusal<rpc::PolicyCheckResult>(R"({"versions":null})"),
            "invalid type: null, expected a sequence");
  // A short array is enough here: the places after the second keep their defaults.
  EXPECT_EQ(reply_record<rpc::PolicyCheckResult>(R"(["org/set","v1"])").installed, "v1");

  const auto already = reply_record<rpc::PolicyInstallResult>(R"({"installed":"v2"})");
  // Comparing the whole record also proves that the members not sent kept their defaults.
  EXPECT_EQ(already, (rpc::PolicyInstallResult{.installed = "v2"}));
  // reloaded may be left out, as just above, but may not be null.
  EXPECT_EQ(reply_refusal<rpc::PolicyInstallResult>(R"({"installed":"v2","reloaded":null})"),
            "invalid type: null, expected a boolean");
}

TEST(HubRecords, AFetchedPolicyCarriesItsManifest) {
  EXPECT_EQ(reply_record<rpc::PolicyFetchResult>("[]"), rpc::PolicyFetchResult{});
  // duration_s is sent as the integer 3 and must read as a double. The similarly named idle2 must
  // not disturb idle.
  const auto fetched = reply_record<rpc::PolicyFetchResult>(
      R"({"path":"/var/lib/robot/policies/x.onnx","duration_s":3,"idle":[0,1,0.5],"idle2":4,"schema_version":2})");
  EXPECT_EQ(fetched.duration_s, 3.0);
  EXPECT_EQ(fetched.idle, (std::array<double, 3>{0, 1, 0.5}));
  EXPECT_EQ(fetched.schema_version, 2u);
  // Null is accepted for idle and means none, whereas chain in the table below refuses it.
  EXPECT_EQ(reply_record<rpc::PolicyFetchResult>(R"({"idle":null})").idle, std::nullopt);
  // 4294967296 is 2^32, one more than a u32 holds.
  const Case cases[] = {
      {R"({"idle":[0,1]})", "invalid length 2, expected an array of length 3"},
      {R"({"schema_version":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"chain":null})", "invalid type: null, expected a boolean"},
  };
  for (const Case& c : cases) EXPECT_EQ(reply_refusal<rpc::PolicyFetchResult>(c.text), c.refusal);
}

}  // namespace
