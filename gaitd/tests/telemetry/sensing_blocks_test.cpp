// The sensing and voice blocks of the raw record: which members each writes.
#include "gaitd/telemetry/sensing_blocks.hpp"

#include <json/writer.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "raw_record.hpp"

namespace gaitd::telemetry {
namespace {

using raw_codec::ObjectWriter;
using raw_codec::RawTag;
using Keys = std::vector<std::string>;

// The three coordinates differ, so a mixed-up axis would show in the JSON text compared at the end
// of the second test.
const rpc::PoseState kPose{{0.1, 0.2, 0.3}, {1, 0, 0, 0}};

// Takes what can change the set of members; mouth 0.5 and 3 zones stay fixed, since those two are
// written with or without a hand.
rpc::ThereminState theremin(std::optional<double> hand, std::optional<double> note, bool held,
                            std::optional<std::string> sensor) {
  return {hand, note, 0.5, 3, held, std::move(sensor)};
}

// Listening is true and voices is 4 in both chorale cases, so a difference in members comes from
// the arguments alone.
rpc::ChoraleState chorale(std::optional<std::string> part, bool joining,
                          std::optional<double> beats) {
  return {true, std::move(part), joining, beats, 4};
}

TEST(SensingBlocks, MembersOfEachBlock) {
  // Keys are compared as vectors, so the table fixes the order of writing as well as the set.
  // Absence shows in two ways: an unset hand, note, part, beats, sensor or head IMU leaves its
  // member out, as does false for held or joining, while an unset safety gain keeps its member.
  const struct {
    const char* name;
    std::function<void(ObjectWriter&)> write;
    Keys keys;
  } cases[] = {
      {"theremin without hand, note or sensor",
       [](ObjectWriter& o) { write_theremin(o, theremin({}, {}, false, {})); },
       {"mouth", "zones"}},
      {"theremin with everything",
       [](ObjectWriter& o) { write_theremin(o, theremin(0.2, 440.0, true, "ok")); },
       {"hand_range_m", "note_hz", "mouth", "zones", "held", "sensor"}},
      {"listening chorale without part or beats",
       [](ObjectWriter& o) { write_chorale(o, chorale({}, false, {})); },
       {"listening", "voices"}},
      {"chorale joining with part and beats",
       [](ObjectWriter& o) { write_chorale(o, chorale("alto", true, 2.5)); },
       {"listening", "part", "joining", "beats", "voices"}},
      {"frames without head IMU",
       [](ObjectWriter& o) {
         write_frames(o, {kPose, kPose, std::nullopt});
       },
       {"camera", "tof"}},
      {"frames with head IMU",
       [](ObjectWriter& o) {
         write_frames(o, {kPose, kPose, kPose});
       },
       {"camera", "tof", "head_imu"}},
      {"safety without gain",
       [](ObjectWriter& o) { write_safety(o, {}); },
       {"fall", "limp", "gravity", "gain"}},
      {"imu", [](ObjectWriter& o) { write_imu(o, {}); }, {"gyro", "quat"}},
      {"loop", [](ObjectWriter& o) { write_loop(o, {}); }, {"hz", "missed"}},
      {"odom", [](ObjectWriter& o) { write_odom(o, {}); }, {"position", "yaw"}},
  };
  for (const auto& c : cases) {
    const auto record = test::raw_record(c.write);
    // A writer adds a single member, the block itself, to the object it is given. ASSERT stops an
    // empty record here, before element 0 is read below.
    ASSERT_EQ(test::members(record).size(), 1u) << c.name;
    EXPECT_EQ(test::members(record)[0].second.keys(), c.keys) << c.name;
  }
}

// Writes five blocks into one record, which keeps them in the order of the calls.
TEST(SensingBlocks, ValuesAndTheirTags) {
  const auto record = test::raw_record([](ObjectWriter& o) {
    write_safety(o, {true, false, {0, 0, -9.8}, std::nullopt});
    write_loop(o, {50.0, 3});
    write_odom(o, {{1, 2, 3}, 0.5});
    write_imu(o, {{0.1, 0, 0}, {1, 0, 0, 0}});
    write_frames(o, {kPose, kPose, kPose});
  });
  EXPECT_EQ(record.keys(), (Keys{"safety", "loop", "odom", "imu", "frames"}));
  // An unset gain is an explicit null, so a reader can rely on finding the member.
  EXPECT_EQ(record.find("safety")->find("gain")->tag(), RawTag::null);
  EXPECT_EQ(record.find("loop")->find("missed")->tag(), RawTag::unsigned_integer);
  // The writer's order is fall, limp, gravity, gain; the conversion to JSON sorts the names, which
  // puts gain before gravity here.
  EXPECT_EQ(json::to_string(testing::to_json(*record.find("safety"))),
            R"({"fall":true,"gain":null,"gravity":[0.0,0.0,-9.8],"limp":false})");
  EXPECT_EQ(json::to_string(testing::to_json(*record.find("frames")->find("head_imu"))),
            R"({"pos":[0.1,0.2,0.3],"quat":[1.0,0.0,0.0,0.0]})");
  // The other half of the gain rule: a set gain of 12 carries the unsigned tag, not a float one.
  const auto gained = test::raw_record([](ObjectWriter& o) {
    write_safety(o, {false, false, {}, 12});
  });
  EXPECT_EQ(gained.find("safety")->find("gain")->tag(), RawTag::unsigned_integer);
}

}  // namespace
}  // namespace gaitd::telemetry
