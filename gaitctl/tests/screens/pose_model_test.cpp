/*
 * Tests the body model drawn in the pose view: first the blob embedded in the program, then the
 * loader on small blobs written in memory. The shipped blob is pinned by its counts, its colours
 * and its agreement with the kinematics library, so a changed blob means changing the figures here
 * as well. The small blobs each bend one rule of the format and state whether loading should
 * succeed. A failed load is an empty result, not an exception.
 */
#include "gaitctl/screens/pose_model.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "body_model_writer.hpp"
#include "kinematics/model.hpp"
#include "zorl/joint_names.hpp"

namespace gaitctl::pose_view {
namespace {

using blob_test::BlobWriter;

// ---- the shipped blob ----

TEST(BodyModelBlob, ShippedBlobLoadsToItsLastByteWithTheFixedCounts) {
  ASSERT_EQ(body_model_blob.size(), 68'622U);
  const auto& cell = body_model_cell();
  ASSERT_TRUE(cell.has_value());
  // Two calls return the same object, so callers may keep a reference to it.
  EXPECT_EQ(&cell, &body_model_cell());
  const BodyModel& model = *cell;
  EXPECT_EQ(model.meshes.size(), 28U);
  EXPECT_EQ(model.links.size(), 15U);
  EXPECT_EQ(model.parts.size(), 58U);
  // One byte short ends inside the last part record.
  EXPECT_FALSE(load_body_model(body_model_blob.first(body_model_blob.size() - 1)));

  std::size_t vertices = 0, triangles = 0;
  // The minima start at the largest value, so the first mesh replaces them.
  std::size_t fewest_vertices = SIZE_MAX, most_vertices = 0;
  std::size_t fewest_triangles = SIZE_MAX, most_triangles = 0;
  for (const BodyMesh& mesh : model.meshes) {
    vertices += mesh.vertices.size();
    triangles += mesh.triangles.size();
    fewest_vertices = std::min(fewest_vertices, mesh.vertices.size());
    most_vertices = std::max(most_vertices, mesh.vertices.size());
    fewest_triangles = std::min(fewest_triangles, mesh.triangles.size());
    most_triangles = std::max(most_triangles, mesh.triangles.size());
    for (const Vec3f& v : mesh.vertices) {
      // No vertex lies further than 0.08 from its mesh's own origin. Floats read from a wrong
      // offset would be unlikely to pass this.
      EXPECT_LE(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 0.08F);
    }
  }
  EXPECT_EQ(vertices, 2'622U);
  EXPECT_EQ(triangles, 5'714U);
  EXPECT_EQ(fewest_vertices, 17U);
  EXPECT_EQ(most_vertices, 199U);
  EXPECT_EQ(fewest_triangles, 30U);
  EXPECT_EQ(most_triangles, 395U);
}

TEST(BodyModelBlob, PartsCarryTheirLinksColoursAndShareMeshesAsDescribed) {
  using C = Rgb;
  const C grey{73, 73, 73}, steel{182, 194, 204};
  // The outer index is the link's number and each inner list follows the order of the parts in the
  // blob. The 15 lists hold 58 colours, one for each part.
  const std::vector<std::vector<C>> by_link = {
      {steel, {234, 234, 234}, {89, 96, 102}, grey, grey, {234, 234, 234}, steel},
      {{165, 165, 165}, grey, steel, {59, 97, 180}},
      {steel, {230, 230, 230}},
      {{221, 221, 221}, grey, {137, 218, 211}, steel, grey},
      {{207, 219, 229}, grey},
      {{138, 174, 214}, {232, 146, 42}, steel, {250, 182, 1}},
      {{248, 135, 1}, grey, grey, {248, 135, 1}},
      {{89, 96, 102}, steel},
      {{196, 226, 243}, grey, steel},
      {{89, 96, 102},
       grey,
       {217, 193, 221},
       grey,
       {217, 193, 221},
       {250, 182, 1},
       {230, 230, 230},
       {250, 182, 1}},
      {{165, 165, 165}, grey, {59, 97, 180}, steel},
      {{230, 230, 230}, steel},
      {grey, steel, {137, 218, 211}, {221, 221, 221}, grey},
      {grey, {207, 219, 229}},
      {{250, 182, 1}, {138, 174, 214}, steel, {232, 146, 42}},
  };
  const BodyModel& model = *body_model_cell();
  std::vector<std::pair<std::uint16_t, C>> expected, actual;
  for (std::size_t link = 0; link < by_link.size(); ++link) {
    for (const C& colour : by_link[link]) expected.emplace_back(link, colour);
  }
  for (const BodyPart& part : model.parts) actual.emplace_back(part.link, part.colour);
  // Compared in sequence, so the parts have to be grouped by rising link number and keep their
  // order within a link.
  EXPECT_EQ(actual, expected);

  // Groups the parts by the mesh they place. One mesh is placed 15 times in grey and one 10 times
  // in steel, which leaves 33 parts for the other 26 meshes, at most two each.
  std::map<std::uint16_t, std::vector<Rgb>> placements;
  for (const BodyPart& part : model.parts) placements[part.mesh].push_back(part.colour);
  ASSERT_EQ(placements.size(), model.meshes.size()) << "every mesh is placed";
  std::size_t all_grey = 0, most_steel = 0;
  for (const auto& [mesh, colours] : placements) {
    if (colours == std::vector<Rgb>(15, grey)) {
      ++all_grey;
    } else if (colours == std::vector<Rgb>(10, steel)) {
      ++most_steel;
    } else {
      EXPECT_LE(colours.size(), 2U) << "mesh " << mesh;
    }
  }
  EXPECT_EQ(all_grey, 1U);
  EXPECT_EQ(most_steel, 1U);
}

// The link table repeats the robot description: the kinematics library's model
// of it, body for body, joints counted in the daemon's joint order.
TEST(BodyModelBlob, LinksRepeatTheKinematicTreeOfTheRobotDescription) {
  const BodyModel& blob = *body_model_cell();
  const kinematics::Model& robot = *kinematics::embedded_model();
  ASSERT_EQ(robot.body_names().size(), blob.links.size());
  EXPECT_EQ(robot.body_names().front(), "trunk_base");
  for (std::size_t i = 0; i < blob.links.size(); ++i) {
    SCOPED_TRACE(robot.body_names()[i]);
    const BodyLink& link = blob.links[i];
    const auto parent = robot.body_parents()[i];
    // The kinematics has an empty parent for its root, where the blob writes −1.
    EXPECT_EQ(link.parent, parent ? static_cast<int>(*parent) : -1);

    // The kinematics places the trunk at its own origin; the figure stands it
    // at the description's height.
    const kinematics::Pose& pose = robot.body_transforms()[i];
    const kinematics::Vec3 position =
        parent ? pose.position : kinematics::Vec3{0.0, 0.0, robot.trunk_height_m()};
    EXPECT_NEAR(link.pos[0], position.x, 1e-7);
    EXPECT_NEAR(link.pos[1], position.y, 1e-7);
    EXPECT_NEAR(link.pos[2], position.z, 1e-7);
    // The blob keeps six decimals, so its quaternions are not quite of unit length. They are
    // normalised before the comparison, which also expects the same sign, although q and −q are
    // the same rotation.
    const kinematics::Quat unit = kinematics::normalized_or_identity(
        {link.quat[0], link.quat[1], link.quat[2], link.quat[3]});
    EXPECT_NEAR(unit.w, pose.rotation.w, 1e-6);
    EXPECT_NEAR(unit.x, pose.rotation.x, 1e-6);
    EXPECT_NEAR(unit.y, pose.rotation.y, 1e-6);
    EXPECT_NEAR(unit.z, pose.rotation.z, 1e-6);

    const kinematics::BodyJoint& joint = robot.body_joints()[i];
    // A fixed body has a negative joint number and a zero axis in the blob. The checks below index
    // by joint, so they have to be skipped for it.
    if (!joint.present) {
      EXPECT_LT(link.joint, 0);
      EXPECT_EQ(link.axis, (Vec3f{0, 0, 0}));
      continue;
    }
    // Has to stop the test: a negative number cast to an unsigned index would be huge.
    ASSERT_GE(link.joint, 0);
    // The joints are matched by name, so the two sides are free to number them differently.
    EXPECT_EQ(zorl::JOINT_NAMES.at(static_cast<std::size_t>(link.joint)),
              robot.joint_names()[joint.joint]);
    EXPECT_EQ(link.axis, (Vec3f{static_cast<float>(joint.axis.x), static_cast<float>(joint.axis.y),
                                static_cast<float>(joint.axis.z)}));
  }
  // No link turns with the mouth.
  EXPECT_TRUE(std::ranges::none_of(blob.links, [](const BodyLink& l) { return l.joint == 9; }));
  // The quaternions are the description's own figures, not renormalised.
  EXPECT_EQ(blob.links[1].quat, (Quatf{0.0F, -0.707107F, -0.707107F, 0.0F}));
}

// ---- the loader on small blobs ----

struct LoadCase {
  std::string name;
  std::vector<std::uint8_t> blob;
  bool loads;
};

std::vector<LoadCase> load_cases() {
  // The smallest model with one of everything, leaving just the parent and joint of its single
  // link to vary.
  auto one_mesh = [](std::int16_t parent, std::int16_t joint) {
    return BlobWriter().header(1, 1, 1).mesh(3, {{0, 1, 2}}).link(parent, joint).part(0, 0).bytes;
  };
  std::vector<LoadCase> cases;
  // Three zero counts are a valid model, so a bare header of 14 bytes loads. One byte less, tried
  // below, does not.
  cases.push_back({"empty model", BlobWriter().header(0, 0, 0).bytes, true});
  cases.push_back({"version 2", BlobWriter().header(0, 0, 0, 2).bytes, false});
  auto short_header = BlobWriter().header(0, 0, 0).bytes;
  short_header.pop_back();
  cases.push_back({"13 bytes", short_header, false});
  auto wrong_magic = BlobWriter().header(0, 0, 0).bytes;
  wrong_magic[0] = 'X';
  cases.push_back({"wrong magic", wrong_magic, false});
  cases.push_back({"three bytes", {'Z', 'O', 'R'}, false});
  cases.push_back({"a whole model", one_mesh(-1, -1), true});
  // Reading stops after the last part that the header announces, so three more bytes do no harm.
  auto trailing = one_mesh(-1, 3);
  trailing.insert(trailing.end(), {1, 2, 3});
  cases.push_back({"bytes after the last part", trailing, true});
  cases.push_back(
      {"more meshes than bytes", BlobWriter().header(2, 0, 0).mesh(3, {{0, 1, 2}}).bytes, false});
  // The mesh claims 500 vertices and the blob ends right there; the loader has to refuse it.
  cases.push_back({"more vertices than bytes",
                   BlobWriter().header(1, 0, 0).put<std::uint16_t>(500).put<std::uint16_t>(0).bytes,
                   false});
  cases.push_back({"more triangles than bytes",
                   BlobWriter().header(1, 0, 0).put<std::uint16_t>(0).put<std::uint16_t>(9).bytes,
                   false});
  cases.push_back({"root whose parent is itself", one_mesh(0, -1), false});
  // Link 1 names itself. A parent must have a lower index than its child, so one pass in order
  // finds each parent already placed.
  cases.push_back({"link whose parent is itself",
                   BlobWriter().header(0, 2, 0).link(-1, -1).link(1, 0).bytes, false});
  cases.push_back({"link whose parent comes later",
                   BlobWriter().header(0, 2, 0).link(1, -1).link(-1, 0).bytes, false});
  // −2 is accepted as well as −1, so code that looks for the root should test for a negative
  // parent and not for −1.
  cases.push_back({"parent -2", one_mesh(-2, -1), true});
  // 14 is the highest joint number that loads; 15, in the next case, is one too many.
  cases.push_back({"joint 14", one_mesh(-1, 14), true});
  cases.push_back({"joint 15", one_mesh(-1, 15), false});
  cases.push_back({"part on a missing link",
                   BlobWriter().header(1, 1, 1).mesh(3, {{0, 1, 2}}).link(-1, -1).part(1, 0).bytes,
                   false});
  cases.push_back({"part with a missing mesh",
                   BlobWriter().header(1, 1, 1).mesh(3, {{0, 1, 2}}).link(-1, -1).part(0, 1).bytes,
                   false});
  // Index 3 is out of range in a mesh of three vertices, yet this loads because no part places
  // that mesh. The next case adds such a part and is refused. Code that walks the meshes directly
  // cannot count on the indices of an unplaced one.
  cases.push_back({"bad index in a mesh no part places",
                   BlobWriter()
                       .header(2, 1, 1)
                       .mesh(3, {{0, 1, 2}})
                       .mesh(3, {{0, 1, 3}})
                       .link(-1, -1)
                       .part(0, 0)
                       .bytes,
                   true});
  cases.push_back({"bad index in a placed mesh",
                   BlobWriter()
                       .header(2, 1, 2)
                       .mesh(3, {{0, 1, 2}})
                       .mesh(3, {{0, 1, 3}})
                       .link(-1, -1)
                       .part(0, 0)
                       .part(0, 1)
                       .bytes,
                   false});
  return cases;
}

TEST(BodyModelLoader, AcceptsWhatTheFormatAllowsAndNothingElse) {
  for (const LoadCase& c : load_cases()) {
    EXPECT_EQ(load_body_model(c.blob).has_value(), c.loads) << c.name;
  }
}

TEST(BodyModelLoader, ReadsEveryFieldLittleEndian) {
  // The indices run backwards so that a triangle read in the wrong order shows. With the bytes
  // swapped, index 2 would read as 512.
  auto blob = BlobWriter().header(1, 1, 1).mesh(3, {{2, 1, 0}}).link(-1, 4).part(0, 0).bytes;
  const auto model = load_body_model(blob);
  ASSERT_TRUE(model);
  EXPECT_EQ(model->meshes[0].vertices[2], (Vec3f{0.02F, 0.0F, 0.0F}));
  EXPECT_EQ(model->meshes[0].triangles[0], (std::array<std::uint16_t, 3>{2, 1, 0}));
  EXPECT_EQ(model->links[0].joint, 4);
  EXPECT_EQ(model->links[0].pos, (Vec3f{0.0F, 0.0F, 0.1F}));
  EXPECT_EQ(model->links[0].axis, (Vec3f{0.0F, 0.0F, 1.0F}));
  // The colour and the positions were not passed in above; they are the values BlobWriter fills in
  // by itself, so changing them there breaks these lines.
  EXPECT_EQ(model->parts[0].colour, (Rgb{10, 20, 30}));
  EXPECT_EQ(model->parts[0].quat, (Quatf{1.0F, 0.0F, 0.0F, 0.0F}));
}

}  // namespace
}  // namespace gaitctl::pose_view
