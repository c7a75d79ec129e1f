// The control blocks of the raw record, raw and as JSON values.
#include "gaitd/telemetry/control_blocks.hpp"

#include <json/writer.hpp>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "raw_record.hpp"

namespace gaitd::telemetry {
namespace {

using raw_codec::ObjectWriter;
using raw_codec::RawTag;

// Every field is given, with the tilt explicitly empty. The limits are whole numbers held as
// floating values, so the tests can see whether they are still written as floating.
HomeStartGuard guard_without_tilt() {
  return {.ready = false,
          .reason = "tilt unknown",
          .stable_samples = 2,
          .max_joint_error_deg = 3.5,
          .tilt_deg = std::nullopt,
          .joint_tolerance_deg = 5.0,
          .tilt_tolerance_deg = 10.0};
}

// Each writer must emit its key with a null when given nothing. Skipping the member instead would
// change the number of members in the raw record, which the key comparison catches.
TEST(ControlBlocks, AbsentBlocksAreNullAndCounted) {
  const auto record = test::raw_record([](ObjectWriter& o) {
    write_active_target_filters(o, std::nullopt);
    write_home_start_guard(o, std::nullopt);
    write_active_action_scale(o, std::nullopt);
    write_last_enable_refusal(o, std::nullopt);
  });
  EXPECT_EQ(record.keys(),
            (std::vector<std::string>{"active_target_filters", "home_start_guard",
                                      "active_action_scale", "last_enable_refusal"}));
  for (const auto& [key, value] : test::members(record))
    EXPECT_EQ(value.tag(), RawTag::null) << key;

  // The guard starts with an old value, so the expected null also proves that inserting an absent
  // block overwrites what was there and does not leave it standing.
  json::Object control{{"home_start_guard", "stale"}};
  insert_active_target_filters(control, std::nullopt);
  insert_home_start_guard(control, std::nullopt);
  insert_last_enable_refusal(control, std::nullopt);
  EXPECT_EQ(json::to_string(control),
            R"({"active_target_filters":null,"home_start_guard":null,"last_enable_refusal":null})");
}

// Seven members are expected whether or not the tilt is known. The test then follows the same
// guard through three forms: written raw directly, built as a JSON tree, and that tree encoded
// raw.
TEST(ControlBlocks, GuardWithoutTiltKeepsItsSevenMembers) {
  const auto record =
      test::raw_record([](ObjectWriter& o) { write_home_start_guard(o, guard_without_tilt()); });
  const auto& guard = *record.find("home_start_guard");
  EXPECT_EQ(guard.keys(),
            (std::vector<std::string>{"ready", "reason", "stable_samples", "max_joint_error_deg",
                                      "tilt_deg", "joint_tolerance_deg", "tilt_tolerance_deg"}));
  EXPECT_EQ(guard.find("tilt_deg")->tag(), RawTag::null);
  // The sample count and the joint error must keep different number tags, since a reader of the
  // raw form sees the tag and not the C++ type.
  EXPECT_EQ(guard.find("stable_samples")->tag(), RawTag::unsigned_integer);
  EXPECT_EQ(guard.find("max_joint_error_deg")->tag(), RawTag::floating);

  json::Object control;
  insert_home_start_guard(control, guard_without_tilt());
  // The tolerances print as 5.0 and 10.0, while the count prints as a bare 2. The fraction shows
  // that the tree still knows which numbers are floating.
  EXPECT_EQ(json::to_string(control),
            R"({"home_start_guard":{"joint_tolerance_deg":5.0,"max_joint_error_deg":3.5,)"
            R"("ready":false,"reason":"tilt unknown","stable_samples":2,"tilt_deg":null,)"
            R"("tilt_tolerance_deg":10.0}})");
  // Raw-encoded later, the tree keeps tags 4 and 5.
  std::string bytes;
  // The encoding goes into `bytes` and is decoded again from there, so both steps are asserted
  // before the guard is dereferenced.
  ASSERT_TRUE(raw_codec::encode_value(bytes, control).has_value());
  const auto encoded = testing::decode_value(bytes);
  ASSERT_TRUE(encoded.has_value());
  const auto& tree_guard = *encoded->find("home_start_guard");
  EXPECT_EQ(tree_guard.find("stable_samples")->tag(), RawTag::unsigned_integer);
  EXPECT_EQ(tree_guard.find("tilt_tolerance_deg")->tag(), RawTag::floating);
}

// The raw form keeps the order of the struct's declaration, walk first, whereas JSON sorts by name
// and puts ground_pick first. Every scale has its own value, so a scale written under the wrong
// name would show in the JSON text.
TEST(ControlBlocks, ScalesInDeclarationOrderRawAndByNameInJson) {
  const ModelActionScales scales{
      .walk = 1, .stand = 0.5, .stand_test = 0.25, .sitstand = 2, .ground_pick = 3, .roulade = 4};
  const auto record =
      test::raw_record([&](ObjectWriter& o) { write_model_action_scales(o, scales); });
  EXPECT_EQ(record.find("model_action_scales")->keys(),
            (std::vector<std::string>{"walk", "stand", "stand_test", "sitstand", "ground_pick",
                                      "roulade"}));
  json::Object control;
  insert_model_action_scales(control, scales);
  // A scale set from the integer 4 is stored as floating and therefore prints as 4.0.
  EXPECT_EQ(json::to_string(control),
            R"({"model_action_scales":{"ground_pick":3.0,"roulade":4.0,"sitstand":2.0,)"
            R"("stand":0.5,"stand_test":0.25,"walk":1.0}})");
}

// JSON has no way to write NaN, so there it turns into null. The raw form carries the double
// itself, so the NaN must arrive as a floating value and not as null.
TEST(ControlBlocks, NaNLowpassIsItsBitsRawAndNullInJson) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const TargetFilters filters{.head_lowpass = nan, .legs_lowpass = 0.3};
  const auto record =
      test::raw_record([&](ObjectWriter& o) { write_active_target_filters(o, filters); });
  const auto& head = *record.find("active_target_filters")->find("head_lowpass");
  // Must hold before the next check, since `std::get<double>` throws if the value is of another
  // kind.
  ASSERT_EQ(head.tag(), RawTag::floating);
  // NaN never compares equal to itself, so the two doubles are compared as 64-bit patterns. This
  // also shows that the bits pass through unchanged.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(std::get<double>(head.data)),
            std::bit_cast<std::uint64_t>(nan));

  json::Object control;
  insert_active_target_filters(control, filters);
  EXPECT_EQ(json::to_string(control),
            R"({"active_target_filters":{"head_lowpass":null,"legs_lowpass":0.3}})");
}

// Writes `scale_use` three times into one object to cover its three words in a single record. The
// raw object keeps the repeats, but a JSON object holds one value per key.
TEST(ControlBlocks, SingleValueMembers) {
  const auto record = test::raw_record([](ObjectWriter& o) {
    write_active_action_scale(o, 0.75);
    write_scale_use(o, ScaleUse::joint_uniform);
    write_scale_use(o, ScaleUse::walking);
    write_scale_use(o, ScaleUse::hold);
    write_last_enable_refusal(o, "IMU not ready");
    write_read_recovery(o, "coasting");
  });
  // Of the three repeated writes, the conversion to JSON keeps the last, "hold".
  EXPECT_EQ(json::to_string(testing::to_json(record)),
            R"({"active_action_scale":0.75,"last_enable_refusal":"IMU not ready",)"
            R"("read_recovery":"coasting","scale_use":"hold"})");
  std::vector<std::string> uses;
  // Walking the members in order, instead of looking the key up, is what brings all three words to
  // light.
  for (const auto& [key, value] : test::members(record)) {
    if (key == "scale_use") uses.push_back(std::get<std::string>(value.data));
  }
  EXPECT_EQ(uses, (std::vector<std::string>{"joint_uniform", "walking", "hold"}));
}

}  // namespace
}  // namespace gaitd::telemetry
