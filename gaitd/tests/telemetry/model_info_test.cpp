// The body description of `robot.model` and the raw record's skeleton.
#include "gaitd/telemetry/model_info.hpp"

#include <json/writer.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "raw_record.hpp"

namespace gaitd::telemetry {
namespace {

// Returns the names in the order in which the JSON object iterates, which is by text; the expected
// lists below are therefore alphabetical.
std::vector<std::string> keys(const json::Value& value) {
  std::vector<std::string> out;
  for (const auto& [key, member] : value.as_object()) out.push_back(key);
  return out;
}

// Checks the description against the model built into the program. Values that the model can
// supply are compared with the model itself, and the rest are written out here.
TEST(ModelInfo, DescribesTheEmbeddedBody) {
  const json::Value info = model_info().write();
  EXPECT_EQ(keys(info),
            (std::vector<std::string>{"asset", "frames_at_zero", "head_joints", "joint_names",
                                      "skeleton", "tof_beams", "tof_fov_deg", "trunk_height_m"}));
  const auto& o = info.as_object();
  EXPECT_EQ(o.find("asset")->as_string(), "alpha");
  EXPECT_EQ(o.find("tof_fov_deg")->as_float(), 45.0);
  EXPECT_EQ(o.find("trunk_height_m")->as_number(), kinematics::embedded_model()->trunk_height_m());
  EXPECT_EQ(json::to_string(*o.find("head_joints")),
            R"(["neck_pitch","head_pitch","head_yaw","head_roll"])");
  const auto& joints = o.find("joint_names")->as_array();
  // Guards the two lookups by index that follow; the last one reads entry 14.
  ASSERT_EQ(joints.size(), 15u);
  EXPECT_EQ(joints[9].as_string(), "mouth");
  EXPECT_EQ(joints[14].as_string(), "right_ankle");
  // The frames are those of the head pose with default joint angles, so this must stay the same
  // computation as the live pose.
  EXPECT_EQ(*o.find("frames_at_zero"), telemetry_geometry::head_pose({}).write());
  EXPECT_EQ(keys(*o.find("frames_at_zero")),
            (std::vector<std::string>{"camera", "head_imu", "tof"}));
}

// The 64 beams form one flat list, row by row. Its first and last entries are opposite corners of
// the grid: x is equal, while y and z change sign.
TEST(ModelInfo, BeamsRowByRow) {
  const json::Value info = model_info().write();
  const auto& beams = info.as_object().find("tof_beams")->as_array();
  ASSERT_EQ(beams.size(), 64u);
  const struct {
    std::size_t zone;
    double x, y, z;
  } cases[] = {{0, 0.88651, 0.31720, 0.33689}, {63, 0.88651, -0.31720, -0.33689}};
  // The expected numbers are rounded to five decimals, and the tolerance of 5e-6 is half a unit in
  // the last of them.
  for (const auto& c : cases) {
    const auto& beam = beams[c.zone].as_array();
    ASSERT_EQ(beam.size(), 3u);
    EXPECT_NEAR(beam[0].as_float(), c.x, 5e-6) << c.zone;
    EXPECT_NEAR(beam[1].as_float(), c.y, 5e-6) << c.zone;
    EXPECT_NEAR(beam[2].as_float(), c.z, 5e-6) << c.zone;
  }
}

// The skeleton keeps the model's body order, because each parent is given as an index into this
// same list. Sorting or filtering the segments would leave those indexes pointing at the wrong
// bodies.
TEST(ModelInfo, SkeletonFollowsTheModelsBodies) {
  const auto& model = *kinematics::embedded_model();
  const json::Value info = model_info().write();
  const auto& skeleton = info.as_object().find("skeleton")->as_array();
  ASSERT_EQ(skeleton.size(), model.body_names().size());
  // The first body is the root and has a name but no parent member, so the loop below starts at 1,
  // where a parent exists to be dereferenced.
  EXPECT_EQ(json::to_string(skeleton[0]), R"({"name":")" + model.body_names()[0] + R"("})");
  for (std::size_t i = 1; i < skeleton.size(); ++i) {
    const auto& segment = skeleton[i].as_object();
    EXPECT_EQ(segment.find("name")->as_string(), model.body_names()[i]);
    EXPECT_EQ(segment.find("parent")->as_unsigned(), *model.body_parents()[i]);
  }
}

// Covers the two parts of the description that may be lacking, and they are treated differently: a
// missing IMU site drops its frame, whereas a height that is not finite stays as a null member.
TEST(ModelInfo, AModelWithoutHeadImuOrFiniteHeight) {
  // A small body tree with the four head joints and a camera site but no IMU site.
  auto model = kinematics::Model::from_mjcf(
      R"(<mujoco><worldbody><body name="trunk_base" pos="0 0 0.1">)"
      R"(<body name="n"><joint name="neck_pitch" axis="0 1 0"/>)"
      R"(<body name="p"><joint name="head_pitch" axis="0 1 0"/>)"
      R"(<body name="y"><joint name="head_yaw" axis="0 0 1"/>)"
      R"(<body name="r"><joint name="head_roll" axis="1 0 0"/><site name="head_camera"/>)"
      "</body></body></body></body></body></worldbody></mujoco>");
  // Has to pass before the model is moved out below. The error text is read only if the check
  // fails.
  ASSERT_TRUE(model.has_value()) << model.error();
  // The parsed model is moved into shared ownership, so `model` must not be read after this. The
  // beams are borrowed from the embedded geometry, and the height is NaN on purpose.
  const kinematics::HeadGeometry geometry{
      kinematics::Head(std::make_shared<const kinematics::Model>(std::move(*model))),
      kinematics::HeadGeometry::for_embedded_model().tof_beams, std::nan("")};
  const json::Value info = model_info(geometry).write();
  EXPECT_EQ(keys(*info.as_object().find("frames_at_zero")),
            (std::vector<std::string>{"camera", "tof"}));
  EXPECT_TRUE(info.as_object().find("trunk_height_m")->is_null());
  // The trunk plus the four nested head bodies.
  EXPECT_EQ(info.as_object().find("skeleton")->as_array().size(), 5u);
}

// Each pose becomes an object with a position of three numbers and a quaternion of four, listed in
// the order of the input.
TEST(RawSkeleton, OnePosePerBody) {
  const std::vector<rpc::PoseState> poses = {{{0, 0, 0.1}, {1, 0, 0, 0}},
                                             {{0.5, -1, 2}, {0, 1, 0, 0}}};
  const auto record =
      test::raw_record([&](raw_codec::ObjectWriter& o) { write_skeleton(o, poses); });
  const auto& list = std::get<testing::RawValue::Array>(record.find("skeleton")->data);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].keys(), (std::vector<std::string>{"pos", "quat"}));
  // The -1 and 2 of the input print with a fraction, because the raw values are floating
  // throughout.
  EXPECT_EQ(json::to_string(testing::to_json(list[1])),
            R"({"pos":[0.5,-1.0,2.0],"quat":[0.0,1.0,0.0,0.0]})");
}

}  // namespace
}  // namespace gaitd::telemetry
