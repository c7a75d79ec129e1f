/*
 * Reads gamepad reports out of pad.report notifications and checks which variant alternative and
 * which values come out. The report helpers wrap a params text in a Request and pass it to
 * PadReport::from_notification, which answers failure with an empty optional and no reason. Where
 * the wording of a refusal matters, the last test goes to the JSON record readers directly.
 */
#include <rpc/pad_report.hpp>

#include <json/reader.hpp>

#include "reply_reading.hpp"

#include <gtest/gtest.h>

namespace {

using rpc::PadReport;

// Without params the notification carries none at all, which is not the same as a null. A text
// that is given must parse as JSON, because the parse result is dereferenced.
std::optional<PadReport> report(std::string method, std::optional<std::string_view> params) {
  rpc::Request notification{"2.0", std::nullopt, std::move(method), std::nullopt};
  if (params) notification.params = *json::parse(*params);
  return PadReport::from_notification(notification);
}

// Most cases differ only in their params, so this overload fixes the method name; calls with two
// arguments are for testing the name itself.
std::optional<PadReport> report(std::string_view params) { return report("pad.report", params); }

// Leaves out the optional unique member, and gives its button as an array while the axis is an
// object, so both forms are read within one device.
constexpr std::string_view kDevice =
    R"({"name":"Nova","node":"/dev/input/event3","bus":5,"vendor":13623,"product":4113,)"
    R"("axes":[{"code":0,"name":"ABS_X","min":-32768,"max":32767,"flat":128,"fuzz":16,"value":0}],)"
    R"("buttons":[[304,"BTN_SOUTH",false]]})";

TEST(PadReportRead, FramesWithTheirDefaults) {
  // Only the members without a default are present; since_us, after_drop and socket_dropped must
  // fill themselves in.
  auto frame = report(R"({"report":"frame","seq":1,"at_us":2,"events":[]})");
  ASSERT_TRUE(frame);
  // The decltype wraps the expected frame in the report variant, so the comparison covers the
  // alternative chosen as well as its contents.
  EXPECT_EQ(frame->report, decltype(frame->report)(rpc::PadFrame{1, 2, std::nullopt, {}, false, 0}));
  // Here the tag stands in the middle, so it must be found wherever it is, and the unknown member
  // extra is skipped.
  frame = report(R"({"events":[[1,304,1,"BTN_SOUTH"]],"since_us":-40,"report":"frame","seq":3,)"
                 R"("at_us":4,"after_drop":true,"socket_dropped":2,"extra":{}})");
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->report, decltype(frame->report)(rpc::PadFrame{
                               3, 4, -40, {rpc::PadEvent{1, 304, 1, "BTN_SOUTH"}}, true, 2}));
  // In array form the tag comes first and the rest follow by position. The null holds the place of
  // since_us; without it the events array would land there, a form refused further down.
  frame = report(R"(["frame",1,2,null,[]])");
  ASSERT_TRUE(frame);
  EXPECT_EQ(std::get<rpc::PadFrame>(frame->report).since_us, std::nullopt);
  auto batch = report(R"({"report":"imu","samples":[]})");
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->report, decltype(batch->report)(rpc::PadImuBatch{}));
}

TEST(PadReportRead, DevicesAndDetachReports) {
  auto attached = report(R"({"report":"attached","device":)" + std::string(kDevice) + "}");
  ASSERT_TRUE(attached);
  const auto& device = std::get<rpc::pad_report::Attached>(attached->report).device;
  EXPECT_EQ(device.unique, std::nullopt);
  EXPECT_EQ(device.buttons, (std::vector<rpc::PadKey>{{304, "BTN_SOUTH", false}}));
  EXPECT_EQ(device.axes.front().min, -32768);
  EXPECT_TRUE(report(R"(["attached",)" + std::string(kDevice) + "]"));
  auto detached = report(R"({"report":"detached","why":"unplugged","seq":1})");
  ASSERT_TRUE(detached);
  EXPECT_EQ(detached->report, decltype(detached->report)(rpc::pad_report::Detached{"unplugged"}));
}

TEST(PadReportRead, WhatDoesNotReadGivesNothing) {
  // Open prefixes that the cases complete with one bad event or one bad accel vector, so that the
  // ending is what gets refused.
  const std::string frame = R"({"report":"frame","seq":1,"at_us":2,"events":[)";
  const std::string sample = R"({"report":"imu","samples":[{"seq":1,"at_us":2,"gyro":[0,0,0],"accel":)";
  // Each entry is one step away from a good report: 65536 is one past 16 bits, 2147483648 is 2^31
  // and one past a signed 32-bit value, and 1.0 is not taken as an integer. Member names and tags
  // are case-sensitive, after_drop has a default but does not accept null, and accel needs exactly
  // three numbers. A device after the first in an attached array is surplus.
  const std::string nothing[] = {
      frame + R"([65536,0,0,"x"]]})",
      frame + R"([1,0,2147483648,"x"]]})",
      R"({"report":"frame","seq":-1,"at_us":2,"events":[]})",
      R"({"report":"frame","seq":1.0,"at_us":2,"events":[]})",
      R"({"report":"frame","Seq":1,"at_us":2,"events":[]})",
      R"({"report":"frame","seq":1,"at_us":2,"events":[],"after_drop":null})",
      sample + "[0,0]}]}",
      sample + "[0,0,0,0]}]}",
      R"({"report":"detached"})",
      R"({"report":"Frame","seq":1,"at_us":2,"events":[]})",
      R"({"report":3,"why":"x"})",
      R"(["frame",1,2,[]])",
      R"(["frame",1,2])",
      R"(["attached"])",
      R"(["attached",)" + std::string(kDevice) + "," + std::string(kDevice) + "]",
      R"({"report":"attached","device":{"name":"n"}})",
      "null",
      R"("frame")",
      "[]",
  };
  for (const auto& params : nothing) EXPECT_FALSE(report(params)) << params;
  // The params are good in these two, so the method name alone causes the refusal; it is compared
  // exactly, including case and trailing space.
  EXPECT_FALSE(report("Pad.report", R"({"report":"detached","why":"x"})"));
  EXPECT_FALSE(report("pad.report ", R"({"report":"detached","why":"x"})"));
  EXPECT_FALSE(report("pad.report", std::nullopt));
}

TEST(PadDeviceRead, RefusalTexts) {
  using rpc_test::reply_refusal;
  EXPECT_EQ(reply_refusal<rpc::PadKey>(R"([1,"BTN"])"),
            "invalid length 2, expected struct PadKey with 3 elements");
  // Both members are out of range, but members are read in name order, so bus is reported and
  // vendor is never reached.
  EXPECT_EQ(reply_refusal<rpc::PadInputDevice>(R"({"vendor":-1,"bus":70000})"),
            "invalid value: integer `70000`, expected u16");
  EXPECT_EQ(reply_refusal<rpc::PadInputDevice>(R"({"product":1})"), "missing field `name`");
  EXPECT_EQ(reply_refusal<rpc::PadInputDevice>(
                R"({"name":"n","node":"d","bus":1,"vendor":1,"product":1,"buttons":[]})"),
            "missing field `axes`");
  EXPECT_EQ(reply_refusal<rpc::PadAxis>(R"({"code":1.0})"),
            "invalid type: floating point `1.0`, expected u16");
  // Inside a report a device is buffered content, whose surplus elements are
  // counted against the member count.
  auto value = json::parse(R"(["attached",{"name":"n","node":"d","unique":"","bus":1,"vendor":1,)"
                           R"("product":1,"axes":[],"buttons":[[1,"A",true,0]]}])");
  // Reading the value directly keeps the refusal text that from_notification would drop. The
  // button has four elements where PadKey has three.
  auto read = json::read_value<rpc::PadReport>(*value);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().text, "invalid length 4, expected 3 elements in sequence");
  value = json::parse(R"(["attached",{"name":"n","node":"d","unique":"","bus":1,"vendor":1,)"
                      R"("product":1,"axes":[],"buttons":[]}])");
  read = json::read_value<rpc::PadReport>(*value);
  ASSERT_TRUE(read);
  EXPECT_EQ(std::get<rpc::pad_report::Attached>(read->report).device.unique, "");
}

}  // namespace
