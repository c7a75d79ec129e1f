/*
 * Pins the reading of component status, installed releases and run transcripts, and the compact
 * JSON written for check attempts and log entries. Reading is forgiving where a member has a
 * default and strict elsewhere, and the array cases show which places may be missing at the end.
 * Writing has its own choice for an empty member, either null or no member at all, and the text
 * tests compare the whole string so that member order is fixed too.
 */
#include <rpc/record_text.hpp>
#include <rpc/update_status.hpp>
#include <rpc/update_transcript.hpp>

#include "reply_reading.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

namespace {

using rpc_test::reply_record;
using rpc_test::reply_refusal;

// Dereferences the parse result unchecked, so it is meant for complete versions such as 1.2.3; a
// text like 1.2 does not parse.
rpc::Version version(std::string_view text) {
  return *rpc::Version::parse(text);
}

TEST(ComponentStatusRead, OnlyNameAndPhaseLeaveEverythingElseAbsent) {
  auto status = reply_record<rpc::ComponentStatus>(R"({"component":"daemon","phase":"idle"})");
  // The phase is not set here although the text says idle, so the comparison also requires idle to
  // be the default phase.
  rpc::ComponentStatus expected;
  expected.component = "daemon";
  EXPECT_EQ(status, expected);

  auto full = reply_record<rpc::ComponentStatus>(
      R"({"component":"model","installed":"1.2.3","phase":{"swapping":null},"healthy":false,
          "degraded":true,"reason":"slow","pinned":"1.2.3","last_checked":-5,"extra":[1],
          "last_attempt":{"at":1,"component":"model","from":null,"to":"1.2.3",
                          "outcome":{"kind":"success"},"run":4},
          "last_check_attempt":{"at":9,"error":"dns"}})");
  EXPECT_EQ(full.installed, version("1.2.3"));
  EXPECT_EQ(full.phase, rpc::Phase::swapping);
  // Healthy has three states: true, false and not known. This compares with a present false, and
  // the last check in this test shows that null reads as empty.
  EXPECT_EQ(full.healthy, false);
  EXPECT_TRUE(full.degraded);
  EXPECT_EQ(full.reason, "slow");
  EXPECT_EQ(full.last_checked, -5);
  // Guards the dereference on the next line.
  ASSERT_TRUE(full.last_attempt);
  EXPECT_EQ(full.last_attempt->run, 4u);
  EXPECT_EQ(full.last_check_attempt, (rpc::CheckAttempt{9, "dns"}));

  EXPECT_EQ(reply_record<rpc::ComponentStatus>(
                R"({"component":"d","phase":"idle","healthy":null,"reason":null})")
                .healthy,
            std::nullopt);
}

TEST(ComponentStatusRead, ArraysOfNineOrTenAndTheRefusals) {
  // Nine elements leave out just the last member, last_check_attempt. The nulls before it hold
  // their places so that 100 lands in last_checked.
  auto nine =
      reply_record<rpc::ComponentStatus>(R"(["d","0.15.1","idle",true,false,null,null,null,100])");
  EXPECT_EQ(nine.installed, version("0.15.1"));
  EXPECT_EQ(nine.last_checked, 100);
  // The helper returns the word accepted when the text is read without a refusal, so this asserts
  // success: ten elements are fine, and the check attempt in the last one may omit its error.
  EXPECT_EQ(reply_refusal<rpc::ComponentStatus>(
                R"(["d",null,"idle",null,false,null,null,null,null,{"at":1}])"),
            "accepted");

  // The number in a too-short refusal is the position, from zero, of the first member that cannot
  // be left out, not the array's length. Two elements stop at position 2, the phase. Four and five
  // elements both stop at 6, because the members at positions 4 and 5 may be missing. Also,
  // degraded may be absent but not null, unlike healthy.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"component":"d","phase":"idle","degraded":null})",
       "invalid type: null, expected a boolean"},
      {R"({"component":"d","phase":{"swapping":null,"idle":null}})",
       "invalid value: map, expected map with a single key"},
      {R"({"component":"d","phase":3})", "invalid type: integer `3`, expected string or map"},
      {R"({"component":"d","phase":"idle","installed":"1.2"})",
       "unexpected end of input while parsing patch version number"},
      {R"({"phase":"idle"})", "missing field `component`"},
      {R"(["d",null,"idle",null])",
       "invalid length 6, expected struct ComponentStatus with 10 elements"},
      {R"(["d",null,"idle",null,false])",
       "invalid length 6, expected struct ComponentStatus with 10 elements"},
      {R"(["d",null])", "invalid length 2, expected struct ComponentStatus with 10 elements"},
      {R"(["d",null,"idle",null,false,null,null,null,null,null,1])",
       "invalid length 11, expected fewer elements in array"},
      {"null", "invalid type: null, expected struct ComponentStatus"},
  };
  for (const auto& [text, message] : cases) {
    EXPECT_EQ(reply_refusal<rpc::ComponentStatus>(text), message) << text;
  }
}

TEST(InstalledReleaseRead, FourElementsWithTheRevisionPositionPresent) {
  EXPECT_EQ(reply_record<rpc::InstalledRelease>(R"(["0.15.1",true,false,null])"),
            (rpc::InstalledRelease{version("0.15.1"), true, false, std::nullopt}));
  // The revision may be null, but its place may not be missing, so three elements are refused.
  EXPECT_EQ(reply_refusal<rpc::InstalledRelease>(R"(["0.15.1",true,false])"),
            "invalid length 3, expected struct InstalledRelease with 4 elements");
  EXPECT_EQ(reply_record<rpc::InstalledRelease>(
                R"({"version":"1.0.0","active":false,"golden":true,"source_revision":"abc"})")
                .source_revision,
            "abc");
}

TEST(CheckAttemptText, TheErrorIsLeftOutWhenTheCheckSucceeded) {
  // An empty error is omitted and not written as null, so a reader sees the member just when a
  // check failed. The time is signed, as the -1 below shows.
  EXPECT_EQ(rpc::compact_text(rpc::CheckAttempt{12, std::nullopt}), R"({"at":12})");
  EXPECT_EQ(rpc::compact_text(rpc::CheckAttempt{-1, "timed out"}),
            R"({"at":-1,"error":"timed out"})");
  // The array form follows the same rule: the error's place may be left off the end.
  EXPECT_EQ(reply_record<rpc::CheckAttempt>("[3]"), (rpc::CheckAttempt{3, std::nullopt}));
}

// Two empty members are written differently: from becomes null and keeps its place in the object,
// while run disappears. Both are left unset here to show this side by side.
TEST(LogEntryText, AbsentVersionsAreNullAndAnAbsentRunIsLeftOut) {
  rpc::LogEntry entry;
  entry.at = 5;
  entry.component = "daemon";
  entry.to = version("0.15.1");
  entry.outcome = {rpc::Outcome::Kind::aborted, "busy"};
  EXPECT_EQ(rpc::compact_text(entry), R"({"at":5,"component":"daemon","from":null,"to":"0.15.1",)"
                                      R"("outcome":{"kind":"aborted","reason":"busy"}})");
}

TEST(RunTranscriptRead, ListsDefaultOrRefuseAndOneBadEventRefusesTheWhole) {
  // Available is not given and reads as an empty list, but the events list has to be present even
  // when it is empty.
  auto bare = reply_record<rpc::RunTranscript>(R"({"run":3,"component":"daemon","events":[]})");
  EXPECT_EQ(bare, (rpc::RunTranscript{3, "daemon", {}, {}}));
  auto array =
      reply_record<rpc::RunTranscript>(R"([4,"model",[{"at":1,"event":"note","text":"t"}],[1,4]])");
  // Stops before events[0] is read from an empty list.
  ASSERT_EQ(array.events.size(), 1u);
  EXPECT_EQ(array.events[0].event, rpc::RunEvent(rpc::run_event::Note{"t"}));
  EXPECT_EQ(array.available, (std::vector<std::uint64_t>{1, 4}));

  // Having a default does not make null acceptable: both lists refuse it. In [3,"d",{}] the wrong
  // type is reported before the missing end of the array is noticed. The manifest case shows a
  // known event without its sha256 refusing the entire transcript, not just that event.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"run":3,"component":"d","events":[],"available":null})",
       "invalid type: null, expected a sequence"},
      {R"({"run":3,"component":"d","events":null})", "invalid type: null, expected a sequence"},
      {R"({"run":3,"component":"d"})", "missing field `events`"},
      {R"([3,"d"])", "invalid length 2, expected struct RunTranscript with 4 elements"},
      {R"([3,"d",{}])", "invalid type: map, expected a sequence"},
      {R"({"run":3,"component":"d","events":[{"at":1,"event":"manifest","version":"1.0.0"}]})",
       "missing field `sha256`"},
      {R"({"run":3,"component":"d","events":[],"available":[-1]})",
       "invalid value: integer `-1`, expected u64"},
      {R"("run")", R"(invalid type: string "run", expected struct RunTranscript)"},
  };
  for (const auto& [text, message] : cases) {
    EXPECT_EQ(reply_refusal<rpc::RunTranscript>(text), message) << text;
  }
}

}  // namespace
