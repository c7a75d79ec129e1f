// The Sync Read account: which traces count, how each outcome is classified,
// and what the JSON form looks like.
#include "gaitd/seam/device_communication.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/writer.hpp"
#include "zorl/shared_text.hpp"

namespace gaitd::feetech_read_only {
namespace {

using zorl_control::feetech::SyncReadTrace;

// Builds a sent trace for address 56 and length 15, the block the account counts. Tests vary only
// the missing IDs and the deadline flag, which together choose between a timeout and a plain miss.
SyncReadTrace status_read(std::vector<std::uint8_t> missing, bool deadline_exceeded = false) {
  SyncReadTrace trace;
  trace.address = 56;
  trace.length = 15;
  trace.missing_ids = std::move(missing);
  trace.elapsed_us = 4100;
  trace.rx_bytes = 304;
  trace.deadline_exceeded = deadline_exceeded;
  trace.request_sent = true;
  return trace;
}

// Counters of a servo: missing, timeout, their runs, and the reads last seen.
ServoReadCounters counters(std::uint64_t missing, std::uint64_t timeout,
                           std::uint64_t consecutive_missing, std::uint64_t consecutive_timeout,
                           std::optional<std::uint64_t> last_missing_read,
                           std::optional<std::uint64_t> last_timeout_read) {
  // Filled by position, so the argument order must match the field order of ServoReadCounters.
  // Swapped counts would still compile.
  return ServoReadCounters{
      missing,           timeout,          consecutive_missing, consecutive_timeout,
      last_missing_read, last_timeout_read};
}

// A fresh account for each caller, so no counts pass from one case to the next.
DeviceCommunication loop_summary() {
  return new_device_communication(LOOP_SYNC_READ_IDS);
}

TEST(DeviceCommunication, IsCreatedWithOneEntryPerIdInAscendingOrder) {
  // Unsorted and with 21 twice: the account must fold this into the three keys 20, 21, 200.
  const std::vector<std::uint8_t> ids = {21, 20, 200, 21};
  const DeviceCommunication twice = new_device_communication(ids);
  std::vector<std::uint8_t> keys;
  for (const auto& [id, servo] : twice.by_id) keys.push_back(id);
  EXPECT_EQ(keys, (std::vector<std::uint8_t>{20, 21, 200}));

  const DeviceCommunication summary = loop_summary();
  EXPECT_EQ(summary.classification, "exclusive-v2");
  keys.clear();
  for (const auto& [id, servo] : summary.by_id) {
    keys.push_back(id);
    EXPECT_EQ(servo, ServoReadCounters{});
  }
  EXPECT_EQ(keys, (std::vector<std::uint8_t>{10, 11, 12, 13, 14, 20, 21, 22, 23, 24, 30, 31, 32, 33,
                                             34, 200}));
  EXPECT_EQ(summary.last_trace, SyncReadTrace{});
  // The session is the process ID, a dash, then digits only. Both parts depend on the run, so the
  // test checks the shape and not a fixed value.
  const std::string pid = std::to_string(::getpid()) + "-";
  const std::string_view session = summary.session.view();
  ASSERT_TRUE(session.starts_with(pid)) << session;
  // The assertion above has already proved that the prefix is there, so this offset lies within
  // the text.
  const std::string_view ns = session.substr(pid.size());
  EXPECT_FALSE(ns.empty());
  EXPECT_EQ(ns.find_first_not_of("0123456789"), std::string_view::npos) << session;
}

TEST(DeviceCommunication, CountsOnlyStatusBlockReads) {
  // The pairs miss the counted block in different ways: both values wrong, only the length, only
  // the address, and the neighbouring address 57 with the right length. Matching on one value
  // alone would let some of them through.
  for (const auto& [address, length] : {std::pair{0, 5}, {56, 5}, {0, 15}, {57, 15}}) {
    DeviceCommunication summary = loop_summary();
    const DeviceCommunication before = summary;
    // Servo 20 is listed as missing, so a trace that was wrongly counted would change a servo's
    // counters as well as the totals.
    SyncReadTrace other = status_read({20});
    other.address = static_cast<std::uint8_t>(address);
    other.length = static_cast<std::uint8_t>(length);
    record_sync_read_trace(summary, other);
    // Compares the whole account, so total_reads and last_trace must stay untouched too.
    EXPECT_EQ(summary, before) << address << "/" << length;
  }
}

TEST(DeviceCommunication, AnUnsentRequestLeavesTheServoCountersAlone) {
  DeviceCommunication summary = loop_summary();
  record_sync_read_trace(summary, status_read({20}));
  // Names a missing servo and an exceeded deadline, so it would count as a timeout of servo 21 if
  // request_sent were not looked at first.
  SyncReadTrace unsent = status_read({21}, true);
  unsent.request_sent = false;
  record_sync_read_trace(summary, unsent);

  // An unsent request still raises total_reads and replaces last_trace; it just has its own
  // outcome counter. Read numbers such as last_missing_read therefore count unsent requests as
  // well.
  EXPECT_EQ(summary.total_reads, 2u);
  EXPECT_EQ(summary.unsent_reads, 1u);
  EXPECT_EQ(summary.missing_reads, 1u);
  EXPECT_EQ(summary.incomplete_timeout_reads, 0u);
  EXPECT_EQ(summary.last_trace, unsent);
  // Servo 20 is not in the unsent trace's missing list, yet its run stays at 1: a request that
  // never went out is no proof that the servo answered.
  EXPECT_EQ(summary.by_id.at(20).consecutive_missing, 1u);
  EXPECT_EQ(summary.by_id.at(21), ServoReadCounters{});
}

// Each trace raises at most one outcome counter. With servo 20 missing, the deadline flag moves
// the read from missing_reads to incomplete_timeout_reads; it is not counted in both.
TEST(DeviceCommunication, ClassifiesEachOutcome) {
  struct Case {
    const char* name;
    SyncReadTrace trace;
    std::uint64_t complete_but_late, incomplete_timeout_reads, missing_reads;
  };
  // Late but complete: no ID is missing, and the flag alone marks the outcome.
  SyncReadTrace late = status_read({});
  late.complete_but_late = true;
  const Case cases[] = {
      {"clean", status_read({}), 0, 0, 0},
      {"complete but late", late, 1, 0, 0},
      {"cut by the deadline", status_read({20}, true), 0, 1, 0},
      {"answers missing", status_read({20}), 0, 0, 1},
      // An ID no servo of the bus has counts as an outcome only.
      {"unknown servo", status_read({99}), 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceCommunication summary = loop_summary();
    record_sync_read_trace(summary, c.trace);
    EXPECT_EQ(summary.total_reads, 1u);
    EXPECT_EQ(summary.unsent_reads, 0u);
    EXPECT_EQ(summary.complete_but_late, c.complete_but_late);
    EXPECT_EQ(summary.incomplete_timeout_reads, c.incomplete_timeout_reads);
    EXPECT_EQ(summary.missing_reads, c.missing_reads);
    // Still the 16 configured IDs, as looking up an unknown one must not insert an entry.
    EXPECT_EQ(summary.by_id.size(), 16u);
    EXPECT_FALSE(summary.by_id.contains(99));
  }
}

TEST(DeviceCommunication, CountsEachMissingServoOnceAndEndsItsRunWhenItAnswers) {
  DeviceCommunication summary = loop_summary();
  record_sync_read_trace(summary, status_read({}));
  // Servo 21 is listed twice but its timeout count must be 1, not 2. This is the second read, so
  // last_timeout_read becomes 2: reads are numbered from 1, and the number is total_reads after
  // the read was counted.
  record_sync_read_trace(summary, status_read({21, 20, 21}, true));

  EXPECT_EQ(summary.incomplete_timeout_reads, 1u);
  for (const std::uint8_t id : {20, 21}) {
    EXPECT_EQ(summary.by_id.at(id), counters(0, 1, 0, 1, std::nullopt, 2)) << int(id);
  }
  for (const auto& [id, servo] : summary.by_id) {
    if (id != 20 && id != 21) {
      EXPECT_EQ(servo, ServoReadCounters{}) << int(id);
    }
  }

  // A miss within the deadline ends the timeout run, and an answer ends both.
  record_sync_read_trace(summary, status_read({20}));
  // Servo 20 missed read 2 by timeout and read 3 within the deadline. Its totals are now 1 and 1,
  // the missing run is 1, the timeout run is back to 0, and the last reads are 3 and 2.
  EXPECT_EQ(summary.by_id.at(20), counters(1, 1, 1, 0, 3, 2));
  // Servo 21 answered read 3, which ends its run but keeps its total and the number of its last
  // timeout.
  EXPECT_EQ(summary.by_id.at(21), counters(0, 1, 0, 0, std::nullopt, 2));
  record_sync_read_trace(summary, status_read({}));
  EXPECT_EQ(summary.by_id.at(20).consecutive_missing, 0u);
  EXPECT_EQ(summary.by_id.at(20).last_missing_read, 3u);
}

// An unsigned increment at the maximum would wrap to 0 and make a long-running account look new,
// so the counters must saturate.
TEST(DeviceCommunication, CountersStayAtTheLargestValue) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  DeviceCommunication summary = loop_summary();
  summary.total_reads = kMax;
  summary.missing_reads = kMax;
  summary.by_id.at(20).missing = kMax;
  summary.by_id.at(20).consecutive_missing = kMax;
  record_sync_read_trace(summary, status_read({20}));
  EXPECT_EQ(summary.total_reads, kMax);
  EXPECT_EQ(summary.missing_reads, kMax);
  EXPECT_EQ(summary.by_id.at(20).missing, kMax);
  EXPECT_EQ(summary.by_id.at(20).consecutive_missing, kMax);
  // The read number is taken from total_reads, so once that is full the number stays at the
  // maximum as well.
  EXPECT_EQ(summary.by_id.at(20).last_missing_read, kMax);
}

TEST(DeviceCommunication, WritesItsJsonFormUnderItsOwnName) {
  DeviceCommunication summary = new_device_communication(std::vector<std::uint8_t>{20, 200});
  // Replaces the generated session, which differs between runs, so that the whole text can be
  // compared.
  summary.session = zorl::SharedText("7-9");
  record_sync_read_trace(summary, status_read({200}, true));
  json::Object out{{"other", 1}};
  summary.write(out);
  // Pins every key, with the keys of each object in alphabetical order: device_communication comes
  // before other, though other was put in first. An unset last read is written as null, and servo
  // IDs become string keys.
  EXPECT_EQ(
      json::to_string(json::Value(std::move(out))),
      R"({"device_communication":{"by_id":{"20":{"consecutive_missing":0,"consecutive_timeout":0,)"
      R"("last_missing_read":null,"last_timeout_read":null,"missing":0,"timeout":0},)"
      R"("200":{"consecutive_missing":0,"consecutive_timeout":1,"last_missing_read":null,)"
      R"("last_timeout_read":1,"missing":0,"timeout":1}},"classification":"exclusive-v2",)"
      R"("complete_but_late":0,"incomplete_timeout_reads":1,"last_trace":{"address":56,)"
      R"("bad_checksums":0,"complete_but_late":false,"deadline_exceeded":true,"discarded":0,)"
      R"("elapsed_us":4100,"length":15,"missing_ids":[200],"partial_received":false,)"
      R"("request_sent":true,"rx_bytes":304},"missing_reads":0,"session":"7-9",)"
      R"("total_reads":1,"unsent_reads":0},"other":1})");
}

}  // namespace
}  // namespace gaitd::feetech_read_only
