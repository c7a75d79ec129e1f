/*
 * Pins how the daemon's answers about the network, the system and the pads are read from JSON,
 * both as objects and as arrays of members in order. Accepted texts are compared with records
 * built by hand, and refused ones go through tables that pair a text with its full message.
 * Together the cases fix which members may be left out, which may be null and which number ranges
 * hold. The two forms differ: a member that an object may omit can still need its place in an
 * array.
 */
#include <rpc/pad_status_records.hpp>
#include <rpc/system_records.hpp>
#include <rpc/wifi_records.hpp>

#include "reply_reading.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

namespace {

using rpc_test::reply_record;
using rpc_test::reply_refusal;
using Refused = std::pair<std::string_view, std::string_view>;

TEST(NetStatusResultRead, OptionalsReadAbsentOrNullAndTheArrayNeedsAllSeven) {
  // Sets just the state, so comparing against it also proves that the other members stay empty
  // when they are absent or null.
  rpc::NetStatusResult bare;
  bare.state = rpc::NetState::disconnected;
  EXPECT_EQ(reply_record<rpc::NetStatusResult>(R"({"state":"disconnected"})"), bare);
  // Null counts the same as absent for the six optional members, and the unknown member extra is
  // ignored.
  EXPECT_EQ(reply_record<rpc::NetStatusResult>(
                R"({"state":"disconnected","ssid":null,"signal":null,"ip4":null,"ip6":null,)"
                R"("mac":null,"iface":null,"extra":1})"),
            bare);
  // In the array form the nulls are needed to hold their places: with one fewer, the six-element
  // case in the table below is refused.
  EXPECT_EQ(reply_record<rpc::NetStatusResult>(R"(["disconnected",null,null,null,null,null,null])"),
            bare);
  rpc::NetStatusResult strong;
  strong.state = rpc::NetState::connecting;
  // 255 is the largest value a u8 holds. The reader sets no lower limit such as 100, and 256 is
  // refused below.
  strong.signal = 255;
  EXPECT_EQ(reply_record<rpc::NetStatusResult>(R"({"state":{"connecting":null},"signal":255})"),
            strong);

  // Signal must be written as an integer: 50.0 is refused for its type although its value is
  // whole, while 256 and -1 are integers refused for their range.
  const Refused refused[] = {
      {R"(["connected",null,null,null,null,null])",
       "invalid length 6, expected struct NetStatusResult with 7 elements"},
      {R"({"state":"online"})",
       "unknown variant `online`, expected one of `connected`, `connecting`, `disconnected`, "
       "`unavailable`"},
      {R"({"state":"connected","signal":256})", "invalid value: integer `256`, expected u8"},
      {R"({"state":"connected","signal":-1})", "invalid value: integer `-1`, expected u8"},
      {R"({"state":"connected","signal":50.0})",
       "invalid type: floating point `50.0`, expected u8"},
      {R"({"ssid":"home"})", "missing field `state`"},
      {"null", "invalid type: null, expected struct NetStatusResult"},
  };
  for (const auto& [text, message] : refused)
    EXPECT_EQ(reply_refusal<rpc::NetStatusResult>(text), message) << text;
}

TEST(NetScanResultRead, NetworksInTheDaemonsOrder) {
  // One list mixes an object and an array, so the form is chosen for each element and not once for
  // the whole reply.
  const auto scan = reply_record<rpc::NetScanResult>(
      R"({"networks":[{"ssid":"home","signal":72,"security":"wpa_psk","saved":true},)"
      R"(["cafe",40,"open",false]]})");
  // Stops the test here on a wrong count, since indexing a shorter list below would be undefined.
  ASSERT_EQ(scan.networks.size(), 2u);
  EXPECT_EQ(scan.networks[0], (rpc::Network{"home", 72, rpc::Security::wpa_psk, true}));
  EXPECT_EQ(scan.networks[1], (rpc::Network{"cafe", 40, rpc::Security::open, false}));
  EXPECT_TRUE(reply_record<rpc::NetScanResult>(R"({"networks":[]})").networks.empty());

  // One bad network refuses the whole list, and its message comes through without naming the
  // element it came from.
  const Refused refused[] = {
      {R"({"networks":[{"ssid":"a","signal":1,"security":"open"}]})", "missing field `saved`"},
      {R"({"networks":[["a",1,"wpa2",true]]})",
       "unknown variant `wpa2`, expected one of `open`, `wep`, `wpa_psk`, `wpa3_sae`, "
       "`enterprise`"},
      {R"({"networks":[["a",1,"open"]]})",
       "invalid length 3, expected struct Network with 4 elements"},
      {"[]", "invalid length 0, expected struct NetScanResult with 1 element"},
  };
  for (const auto& [text, message] : refused)
    EXPECT_EQ(reply_refusal<rpc::NetScanResult>(text), message) << text;
  EXPECT_EQ(reply_refusal<rpc::ForgetResult>("[]"),
            "invalid length 0, expected struct ForgetResult with 1 element");
}

TEST(SystemRecordsRead, SimulatedDefaultsAndTheRestIsRequired) {
  const rpc::SystemInfoResult info{"zorl-7", "S1", 90000, false};
  EXPECT_EQ(reply_record<rpc::SystemInfoResult>(
                R"({"name":"zorl-7","serial":"S1","uptime_seconds":90000})"),
            info);
  // Three of four elements are enough because the last member, simulated, falls back to false. Two
  // are refused in the table below, since uptime_seconds has no default.
  EXPECT_EQ(reply_record<rpc::SystemInfoResult>(R"(["zorl-7","S1",90000])"), info);
  // A null serial reads as empty but still takes up its place, which keeps 5 in the uptime
  // position.
  EXPECT_EQ(reply_record<rpc::SystemInfoResult>(R"(["zorl-7",null,5,true])"),
            (rpc::SystemInfoResult{"zorl-7", std::nullopt, 5, true}));

  const Refused refused[] = {
      {R"({"name":"zorl-7"})", "missing field `uptime_seconds`"},
      {R"(["zorl-7",null])", "invalid length 2, expected struct SystemInfoResult with 4 elements"},
      {R"(["zorl-7",null,1,true,0])", "invalid length 5, expected fewer elements in array"},
  };
  for (const auto& [text, message] : refused)
    EXPECT_EQ(reply_refusal<rpc::SystemInfoResult>(text), message) << text;

  EXPECT_EQ(reply_record<rpc::LogsResult>(R"(["gaitd.service",["a","b"],true])"),
            (rpc::LogsResult{"gaitd.service", {"a", "b"}, true}));
  // Unlike simulated above, truncated has no default: leaving it out is an error and does not read
  // as false.
  EXPECT_EQ(reply_refusal<rpc::LogsResult>(R"({"unit":"gaitd.service","lines":[]})"),
            "missing field `truncated`");
  EXPECT_EQ(reply_refusal<rpc::PairingPinResult>(R"(["123456"])"),
            "invalid length 1, expected struct PairingPinResult with 2 elements");
  EXPECT_EQ(reply_refusal<rpc::RebootResult>("true"),
            "invalid type: boolean `true`, expected struct RebootResult");
  EXPECT_EQ(reply_refusal<rpc::SetNameResult>("{}"), "missing field `name`");
}

TEST(PadStatusResultRead, PadsAndTheDriversUnitState) {
  const auto status = reply_record<rpc::PadStatusResult>(
      R"({"pads":[["aa:bb","Nova",true,false,true]],"driver":"inactive"})");
  // The braces nest as record, list of pads, then the one pad, followed by the driver's state.
  EXPECT_EQ(status, (rpc::PadStatusResult{{{"aa:bb", "Nova", true, false, true}},
                                          rpc::UnitState::inactive}));
  // The first case gives a pad as an object with four of its five members, so the refusal comes
  // from the pad inside the list and not from the status record.
  const Refused refused[] = {
      {R"({"pads":[{"mac":"a","name":"n","paired":true,"connected":true}],"driver":"active"})",
       "missing field `trusted`"},
      {R"({"pads":[],"driver":"gone"})",
       "unknown variant `gone`, expected one of `active`, `restarting`, `failed`, `inactive`, "
       "`absent`, `unknown`"},
      {R"([[]])", "invalid length 1, expected struct PadStatusResult with 2 elements"},
  };
  for (const auto& [text, message] : refused)
    EXPECT_EQ(reply_refusal<rpc::PadStatusResult>(text), message) << text;
  EXPECT_EQ(reply_record<rpc::PadForgetResult>(R"([false])"), rpc::PadForgetResult{false});
}

}  // namespace
