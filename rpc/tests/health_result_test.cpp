// The health record as the clients read it and as the tool writes it out.
#include <rpc/health_result.hpp>
#include <rpc/record_text.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "reply_reading.hpp"

namespace {

using rpc::HealthResult;
using rpc_test::reply_record;
using rpc_test::reply_refusal;

// Leaves the remaining members at their defaults, so comparing with a read record also checks what
// the reader fills in for missing members.
HealthResult verdict(bool healthy, bool degraded = false) {
  HealthResult h;
  h.healthy = healthy;
  h.degraded = degraded;
  return h;
}

// A refusal names the innermost record at fault, for example LoopHealth and not HealthResult when
// control_loop has four of its five elements. Member names are case-sensitive: `Healthy` is passed
// over as unknown and `healthy` is then missing. Null is refused for `bus` and `degraded`, which
// are not optional, though both may be left out.
TEST(HealthResultRead, RefusalsNameTheRecordAndTheMember) {
  struct Case {
    const char* text;
    const char* refusal;
  };
  const Case cases[] = {
      {"null", "invalid type: null, expected struct HealthResult"},
      {"[]", "invalid length 0, expected struct HealthResult with 10 elements"},
      {R"({"Healthy":true})", "missing field `healthy`"},
      {R"({"healthy":true,"bus":null})", "invalid type: null, expected struct BusHealth"},
      {R"({"healthy":true,"degraded":null})", "invalid type: null, expected a boolean"},
      {R"({"healthy":true,"battery":{"volts":7.4}})", "missing field `percent`"},
      {R"({"healthy":true,"control_loop":[50.0,null,1,0]})",
       "invalid length 4, expected struct LoopHealth with 5 elements"},
      {R"({"healthy":true,"control_loop":{"target_hz":50,"missed":0,"last_tick_age_ms":1}})",
       "missing field `ticks`"},
      {R"({"healthy":true,"control_loop":{"target_hz":50,"ticks":-1,"missed":0,"last_tick_age_ms":1}})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"healthy":true,"cpu_throttle":{"khz":4294967296}})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"healthy":true,"motors":["hip",40.0]})",
       "invalid length 2, expected struct MotorThermal with 3 elements"},
      {R"({"healthy":true,"battery":[7.4]})",
       "invalid length 1, expected struct Battery with 2 elements"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reply_refusal<HealthResult>(c.text), c.refusal) << c.text;
  }
}

TEST(HealthResultRead, OnlyHealthyIsNeeded) {
  // The object and the one-element array have to give this same record. The count of 10 in the
  // refusal of an empty array is thus the full length and not the least that is accepted.
  const HealthResult want = verdict(true);
  EXPECT_EQ(reply_record<HealthResult>(R"({"healthy":true})"), want);
  EXPECT_EQ(reply_record<HealthResult>("[true]"), want);
  // The array may stop after any element; an extra member is passed over.
  EXPECT_EQ(reply_record<HealthResult>("[true,true]"), verdict(true, true));
  EXPECT_EQ(reply_record<HealthResult>(R"({"healthy":true,"roll":1})"), want);
  // Optional parts may be null; a missing bus has no errors.
  EXPECT_EQ(reply_record<HealthResult>(
                R"({"healthy":true,"reason":null,"battery":null,"imu":null,"cpu_temp_c":null})"),
            want);
}

// Objects and arrays may be mixed freely within one record. Elements missing at the end of an
// array become zero where a default exists: bus [2] reads as 2 and 0, and cpu_throttle
// [1,4,1200000] gets 0 as its fourth value. Whole numbers are accepted for doubles, so 55 reads as
// 55.0.
TEST(HealthResultRead, NestedRecordsInEitherForm) {
  const auto r = reply_record<HealthResult>(
      R"({"healthy":false,"degraded":true,"reason":"bus","cpu_temp_c":55,)"
      R"("battery":[7.4,50],"motors":{"hottest":"left_knee","max_c":41.5,"mean_c":30},)"
      R"("control_loop":{"target_hz":50,"ticks":10,"missed":1,"last_tick_age_ms":3},)"
      R"("bus":[2],"imu":{},"cpu_throttle":[1,4,1200000]})");
  EXPECT_EQ(r.cpu_temp_c, 55.0);
  EXPECT_EQ(r.battery, (rpc::Battery{7.4, 50}));
  EXPECT_EQ(r.motors, (rpc::MotorThermal{"left_knee", 41.5, 30}));
  // The object form had no achieved_hz, which leaves it empty. In the array form below, null has
  // to hold its place so that the later values don't shift.
  EXPECT_EQ(r.control_loop, (rpc::LoopHealth{50, std::nullopt, 10, 1, 3}));
  EXPECT_EQ(r.bus, (rpc::BusHealth{2, 0}));
  EXPECT_EQ(r.imu, rpc::ImuHealth{});
  EXPECT_EQ(r.cpu_throttle, (rpc::CpuThrottle{1, 4, 1200000, 0}));
  EXPECT_EQ(reply_record<rpc::LoopHealth>("[50,null,1,2,3]"),
            (rpc::LoopHealth{50, std::nullopt, 1, 2, 3}));
}

// Members come in declared order, not by name. A false `degraded` and empty optionals are left
// out, but `bus` is written even when both its counters are zero.
TEST(HealthResultText, DeclaredOrderWithTheWrittenRules) {
  EXPECT_EQ(rpc::compact_text(verdict(true)),
            R"({"healthy":true,"bus":{"consecutive_errors":0,"startup_failures":0}})");

  HealthResult h = verdict(false, true);
  // NaN is a present value, so the member stays and is written as null, whereas an empty
  // temperature would be dropped. The empty achieved_hz inside control_loop behaves differently:
  // it is written as null and not left out.
  h.cpu_temp_c = std::numeric_limits<double>::quiet_NaN();
  h.control_loop = rpc::LoopHealth{50, std::nullopt, 3, 0, 0};
  EXPECT_EQ(rpc::compact_text(h),
            R"({"healthy":false,"degraded":true,"cpu_temp_c":null,)"
            R"("control_loop":{"target_hz":50.0,"achieved_hz":null,"ticks":3,"missed":0,)"
            R"("last_tick_age_ms":0},"bus":{"consecutive_errors":0,"startup_failures":0}})");

  std::string pretty;
  // The indented layout has the same members in the same order as the compact one, with two blanks
  // per level and no line break at the end.
  rpc::write_json(pretty, verdict(true), rpc::Layout{true, 0});
  EXPECT_EQ(pretty,
            "{\n  \"healthy\": true,\n  \"bus\": {\n    \"consecutive_errors\": 0,\n"
            "    \"startup_failures\": 0\n  }\n}");
}

}  // namespace
