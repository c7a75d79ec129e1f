// The read-only service's reporting pieces: timing statistics, the window
// counters' JSON form, the kernel's UART counters and the published status.
#include "gaitd/commissioning/feetech_read_only.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "gaitd/api/handlers/server_bus.hpp"
#include "gaitd/seam/shared_state.hpp"
#include "json/writer.hpp"
#include "testing/temp_folder.hpp"

namespace gaitd::feetech_read_only {
namespace {

// Values equal to their rank make the expected figures easy to derive: the mean is (n + 1) / 2 and
// the p95 is the rank itself.
std::vector<double> one_to(int n) {
  std::vector<double> values(static_cast<std::size_t>(n));
  std::iota(values.begin(), values.end(), 1.0);
  return values;
}

// The p95 is the sorted value at index ceil(95 n / 100) - 1, without interpolation. For 20 values
// that is index 18, the value 19; for two or three values it is the last one. NaN and infinity
// can't be written in JSON, so such a figure appears as null while `samples` still counts the
// value.
TEST(TimingStats, MeanNearestRankP95MaxAndCount) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* label;
    std::vector<double> values;
    const char* json;
  };
  const std::vector<Case> cases = {
      {"one value", {4.0}, R"({"max":4.0,"mean":4.0,"p95":4.0,"samples":1})"},
      {"1 to 20", one_to(20), R"({"max":20.0,"mean":10.5,"p95":19.0,"samples":20})"},
      // ceil(21 * 95 / 100) - 1 = 19: the 20th smallest, not the largest.
      {"1 to 21", one_to(21), R"({"max":21.0,"mean":11.0,"p95":20.0,"samples":21})"},
      {"1 to 100", one_to(100), R"({"max":100.0,"mean":50.5,"p95":95.0,"samples":100})"},
      {"out of order", {3.0, 1.0, 2.0}, R"({"max":3.0,"mean":2.0,"p95":3.0,"samples":3})"},
      // A positive NaN sorts last, so it is the maximum (and here the p95).
      {"a NaN", {1.0, nan}, R"({"max":null,"mean":null,"p95":null,"samples":2})"},
      // A negative one sorts first.
      {"a negative NaN", {-nan, 5.0}, R"({"max":5.0,"mean":null,"p95":5.0,"samples":2})"},
      {"an infinity",
       {1.0, std::numeric_limits<double>::infinity()},
       R"({"max":null,"mean":null,"p95":null,"samples":2})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(json::to_string(timing_stats(c.values)), c.json);
  }
  // No values give null and not an object of zeros, which is what the counters show before the
  // first cycle.
  EXPECT_TRUE(timing_stats({}).is_null());
}

// The first half pins the form of untouched counters. The second gives each plain count a
// different number, so that two swapped fields can't go unnoticed.
TEST(CountersJson, EveryCountByNameWithTimingsAndTheFirstFailure) {
  ReadOnlyCounters counters;
  EXPECT_EQ(json::to_string(counters_json(counters)),
            R"({"bad_checksums":0,"communication_failures":0,"cycles":0,"discarded_bytes":0,)"
            R"("first_failure":null,"imu_duplicates":0,"imu_faults":0,"missing_by_id":{},)"
            R"("period_ms":null,"read_ms":null,"read_over_period":0,)"
            R"("scheduler_late_over_2ms":0,"success":0})");

  // Two values put the p95 at index ceil(1.9) - 1 = 1, the larger one: mean 3, p95 4.
  counters.read_ms = {2.0, 4.0};
  counters.period_ms = {20.0};
  counters.first_failure = json::Object{{"cycle", 7}};
  counters.cycles = 9;
  counters.success = 8;
  counters.communication_failures = 1;
  counters.imu_faults = 2;
  counters.imu_duplicates = 3;
  counters.bad_checksums = 4;
  counters.discarded_bytes = 5;
  counters.scheduler_late_over_2ms = 6;
  counters.read_over_period = 7;
  counters.missing_by_id = {{23, 1}, {200, 2}, {3, 4}};
  // Member names are the IDs' digits, so "200" sorts before "23".
  EXPECT_EQ(json::to_string(counters_json(counters)),
            R"({"bad_checksums":4,"communication_failures":1,"cycles":9,"discarded_bytes":5,)"
            R"("first_failure":{"cycle":7},"imu_duplicates":3,"imu_faults":2,)"
            R"("missing_by_id":{"200":2,"23":1,"3":4},)"
            R"("period_ms":{"max":20.0,"mean":20.0,"p95":20.0,"samples":1},)"
            R"("read_ms":{"max":4.0,"mean":3.0,"p95":4.0,"samples":2},"read_over_period":7,)"
            R"("scheduler_late_over_2ms":6,"success":8})");
}

// The driver file is looked up below a root folder passed by the caller, so the tests write their
// own and don't touch the machine's.
class SerialDriverStats : public ::testing::Test {
 protected:
  // Keeps "nothing found" as nullopt, apart from a result whose counters are empty.
  std::optional<std::string> stats(const std::string& port) const {
    const auto found = serial_driver_stats(port, root.path());
    if (!found) return std::nullopt;
    return json::to_string(*found);
  }
  void driver_file(const std::string& text) const { root.write(SERIAL_DRIVER_FILE, text); }

  ::testing::TempFolder root{"serial-driver"};
};

// The line of port 12 stands before that of port 2, so a search for the text "2:" anywhere in a
// line would pick the wrong one. Pieces such as irq and port stay in `driver_line` but aren't
// counters, and a line without counters still gives a result.
TEST_F(SerialDriverStats, TheLineOfThePortWithItsCounters) {
  driver_file(
      "serinfo:1.0 driver revision:\n"
      "0: uart:16550A port:000003F8 irq:4 tx:0 rx:0\n"
      "12: uart:16550A port:00000000 irq:30 tx:999 rx:999\n"
      "2: uart:16550A port:00000000 irq:14 tx:120 rx:2400 fe:3 RTS|DTR\n"
      "3: uart:unknown port:000002E8 irq:3\n");
  EXPECT_EQ(stats("/dev/ttyS2"),
            R"({"counters":{"fe":3,"rx":2400,"tx":120},)"
            R"("driver_line":"2: uart:16550A port:00000000 irq:14 tx:120 rx:2400 fe:3 RTS|DTR"})");
  EXPECT_EQ(stats("/dev/ttyS+2"), stats("/dev/ttyS2")) << "a sign before the number";
  EXPECT_EQ(stats("/dev/ttyS3"),
            R"({"counters":{},"driver_line":"3: uart:unknown port:000002E8 irq:3"})");
  EXPECT_EQ(stats("/dev/ttyS12"),
            R"({"counters":{"rx":999,"tx":999},)"
            R"("driver_line":"12: uart:16550A port:00000000 irq:30 tx:999 rx:999"})");
}

// The blanks before the number are kept in the reported line, while the carriage return and line
// feed at its end are dropped.
TEST_F(SerialDriverStats, LeadingBlanksMatchAndStayInTheLine) {
  driver_file("12: uart:16550A tx:1\n  2: uart:16550A tx:5 oe:1 brk:2 pe:3 bo:4\r\n");
  EXPECT_EQ(stats("/dev/ttyS2"), R"({"counters":{"bo":4,"brk":2,"oe":1,"pe":3,"tx":5},)"
                                 R"("driver_line":"  2: uart:16550A tx:5 oe:1 brk:2 pe:3 bo:4"})");
}

// A piece that isn't a known lower-case name with a number is skipped and the scan goes on, so
// "tx: rx:12" still gives rx. 18446744073709551615 is 2^64 - 1, the largest that fits; one more is
// left out, not cut down to the limit. Of a repeated name the last value stays.
TEST_F(SerialDriverStats, OnlyDigitsThatFitCount) {
  struct Case {
    const char* pieces;
    const char* counters;
  };
  for (const Case& c : {
           Case{"tx:+7", R"({"tx":7})"},
           Case{"tx: rx:12", R"({"rx":12})"},
           Case{"tx:-5", R"({})"},
           Case{"rx:12a", R"({})"},
           Case{"tx:+", R"({})"},
           Case{"tx:18446744073709551615", R"({"tx":18446744073709551615})"},
           Case{"tx:18446744073709551616", R"({})"},
           Case{"tx:1 tx:2", R"({"tx":2})"},
           Case{"TX:1 rts:2 tx", R"({})"},
       }) {
    SCOPED_TRACE(c.pieces);
    driver_file(std::string("2: uart:16550A ") + c.pieces + "\n");
    const auto found = serial_driver_stats("/dev/ttyS2", root.path());
    // The line is found in each case, so a malformed counter costs its own entry and not the whole
    // result.
    ASSERT_TRUE(found);
    EXPECT_EQ(json::to_string(*found->as_object().find("counters")), c.counters);
  }
}

TEST_F(SerialDriverStats, NothingWithoutASerialPortItsFileOrItsLine) {
  // Asked before any file is written; from here on the file exists and the port name or the line
  // is what is missing.
  EXPECT_EQ(stats("/dev/ttyS2"), std::nullopt) << "no file";
  driver_file("2: uart:16550A tx:1\n");
  // 4294967296 is 2^32, one past the largest 32-bit port number. "/dev/ttyS7" is a well-formed
  // name whose line isn't in the file, and the last entry lacks the "/dev/" prefix.
  for (const char* port : {"/dev/ttyAMA0", "/dev/ttyS", "/dev/ttyS+", "/dev/ttyS2x", "/dev/ttyS-2",
                           "/dev/ttyS4294967296", "/dev/ttyS7", "ttyS2"}) {
    SCOPED_TRACE(port);
    EXPECT_EQ(stats(port), std::nullopt);
  }
}

// Writes through `publish_status` and reads back through the handler that answers busStatus, so
// both must use the same shared slot.
TEST(PublishStatus, TheBusStatusAnswersThePublishedObject) {
  SharedStateInputs inputs;
  inputs.read_installed_set = [] { return std::nullopt; };
  auto shared = SharedState::create(std::move(inputs)).value();
  const rpc::Id id = rpc::Id::number(1);
  // Before anything is published the handler answers with an error and not with an empty result.
  EXPECT_EQ(bus_status_reply(*shared, id).error->code, -32600);
  // Two phases in turn show that a later status replaces the earlier one.
  for (const char* phase : {"waiting_for_bus", "reading"}) {
    SCOPED_TRACE(phase);
    const json::Value status = json::Object{{"phase", phase}, {"mode", "read_only"}};
    publish_status(*shared, status);
    const auto reply = bus_status_reply(*shared, id);
    ASSERT_TRUE(reply.result);
    EXPECT_EQ(*reply.result, status);
  }
}

}  // namespace
}  // namespace gaitd::feetech_read_only
