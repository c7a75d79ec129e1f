#include "gaitctl/screens/pose_view.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gaitctl/screens/pose_model.hpp"
#include "kinematics/model.hpp"
#include "zorl/joint_names.hpp"

namespace gaitctl::pose_view {
namespace {

using namespace std::chrono_literals;

const Clock::time_point kStart{std::chrono::hours(1)};

// ---- blobs written field by field ----

class BlobWriter {
 public:
  BlobWriter& raw(std::string_view text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
    return *this;
  }
  template <typename T>
  BlobWriter& put(T value) {
    std::array<std::uint8_t, sizeof(T)> raw{};
    std::memcpy(raw.data(), &value, sizeof(T));
    bytes.insert(bytes.end(), raw.begin(), raw.end());
    return *this;
  }
  BlobWriter& header(std::uint16_t meshes, std::uint16_t links, std::uint16_t parts,
                     std::uint32_t version = 1) {
    return raw("ZORL").put(version).put(meshes).put(links).put(parts);
  }
  // A triangle mesh over `vertices` points with the given indices.
  BlobWriter& mesh(std::uint16_t vertices, std::vector<std::array<std::uint16_t, 3>> triangles) {
    put(vertices).put(static_cast<std::uint16_t>(triangles.size()));
    for (std::uint16_t i = 0; i < vertices; ++i) put(0.01F * i).put(0.0F).put(0.0F);
    for (const auto& t : triangles) put(t[0]).put(t[1]).put(t[2]);
    return *this;
  }
  BlobWriter& link(std::int16_t parent, std::int16_t joint) {
    put(parent).put(joint);
    for (float v : {0.0F, 0.0F, 0.1F, 1.0F, 0.0F, 0.0F, 0.0F, 0.0F, 0.0F, 1.0F}) put(v);
    return *this;
  }
  BlobWriter& part(std::uint16_t link, std::uint16_t mesh) {
    put(link).put(mesh).put<std::uint8_t>(10).put<std::uint8_t>(20).put<std::uint8_t>(30);
    put<std::uint8_t>(0);
    for (float v : {0.0F, 0.0F, 0.0F, 1.0F, 0.0F, 0.0F, 0.0F}) put(v);
    return *this;
  }

  std::vector<std::uint8_t> bytes;
};

// ---- the shipped blob ----

TEST(BodyModelBlob, ShippedBlobLoadsToItsLastByteWithTheFixedCounts) {
  ASSERT_EQ(body_model_blob.size(), 68'622U);
  const auto& cell = body_model_cell();
  ASSERT_TRUE(cell.has_value());
  EXPECT_EQ(&cell, &body_model_cell());
  const BodyModel& model = *cell;
  EXPECT_EQ(model.meshes.size(), 28U);
  EXPECT_EQ(model.links.size(), 15U);
  EXPECT_EQ(model.parts.size(), 58U);
  // One byte short ends inside the last part record.
  EXPECT_FALSE(load_body_model(body_model_blob.first(body_model_blob.size() - 1)));

  std::size_t vertices = 0, triangles = 0;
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
  EXPECT_EQ(actual, expected);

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
    EXPECT_EQ(link.parent, parent ? static_cast<int>(*parent) : -1);

    // The kinematics places the trunk at its own origin; the figure stands it
    // at the description's height.
    const kinematics::Pose& pose = robot.body_transforms()[i];
    const kinematics::Vec3 position =
        parent ? pose.position : kinematics::Vec3{0.0, 0.0, robot.trunk_height_m()};
    EXPECT_NEAR(link.pos[0], position.x, 1e-7);
    EXPECT_NEAR(link.pos[1], position.y, 1e-7);
    EXPECT_NEAR(link.pos[2], position.z, 1e-7);
    const kinematics::Quat unit = kinematics::normalized_or_identity(
        {link.quat[0], link.quat[1], link.quat[2], link.quat[3]});
    EXPECT_NEAR(unit.w, pose.rotation.w, 1e-6);
    EXPECT_NEAR(unit.x, pose.rotation.x, 1e-6);
    EXPECT_NEAR(unit.y, pose.rotation.y, 1e-6);
    EXPECT_NEAR(unit.z, pose.rotation.z, 1e-6);

    const kinematics::BodyJoint& joint = robot.body_joints()[i];
    if (!joint.present) {
      EXPECT_LT(link.joint, 0);
      EXPECT_EQ(link.axis, (Vec3f{0, 0, 0}));
      continue;
    }
    ASSERT_GE(link.joint, 0);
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
  auto one_mesh = [](std::int16_t parent, std::int16_t joint) {
    return BlobWriter().header(1, 1, 1).mesh(3, {{0, 1, 2}}).link(parent, joint).part(0, 0).bytes;
  };
  std::vector<LoadCase> cases;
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
  auto trailing = one_mesh(-1, 3);
  trailing.insert(trailing.end(), {1, 2, 3});
  cases.push_back({"bytes after the last part", trailing, true});
  cases.push_back(
      {"more meshes than bytes", BlobWriter().header(2, 0, 0).mesh(3, {{0, 1, 2}}).bytes, false});
  cases.push_back({"more vertices than bytes",
                   BlobWriter().header(1, 0, 0).put<std::uint16_t>(500).put<std::uint16_t>(0).bytes,
                   false});
  cases.push_back({"more triangles than bytes",
                   BlobWriter().header(1, 0, 0).put<std::uint16_t>(0).put<std::uint16_t>(9).bytes,
                   false});
  cases.push_back({"root whose parent is itself", one_mesh(0, -1), false});
  cases.push_back({"link whose parent is itself",
                   BlobWriter().header(0, 2, 0).link(-1, -1).link(1, 0).bytes, false});
  cases.push_back({"link whose parent comes later",
                   BlobWriter().header(0, 2, 0).link(1, -1).link(-1, 0).bytes, false});
  cases.push_back({"parent -2", one_mesh(-2, -1), true});
  cases.push_back({"joint 14", one_mesh(-1, 14), true});
  cases.push_back({"joint 15", one_mesh(-1, 15), false});
  cases.push_back({"part on a missing link",
                   BlobWriter().header(1, 1, 1).mesh(3, {{0, 1, 2}}).link(-1, -1).part(1, 0).bytes,
                   false});
  cases.push_back({"part with a missing mesh",
                   BlobWriter().header(1, 1, 1).mesh(3, {{0, 1, 2}}).link(-1, -1).part(0, 1).bytes,
                   false});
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
  auto blob = BlobWriter().header(1, 1, 1).mesh(3, {{2, 1, 0}}).link(-1, 4).part(0, 0).bytes;
  const auto model = load_body_model(blob);
  ASSERT_TRUE(model);
  EXPECT_EQ(model->meshes[0].vertices[2], (Vec3f{0.02F, 0.0F, 0.0F}));
  EXPECT_EQ(model->meshes[0].triangles[0], (std::array<std::uint16_t, 3>{2, 1, 0}));
  EXPECT_EQ(model->links[0].joint, 4);
  EXPECT_EQ(model->links[0].pos, (Vec3f{0.0F, 0.0F, 0.1F}));
  EXPECT_EQ(model->links[0].axis, (Vec3f{0.0F, 0.0F, 1.0F}));
  EXPECT_EQ(model->parts[0].colour, (Rgb{10, 20, 30}));
  EXPECT_EQ(model->parts[0].quat, (Quatf{1.0F, 0.0F, 0.0F, 0.0F}));
}

// ---- drawing ----

constexpr terminal::Color kPanel = terminal::Color::indexed(17);

// A buffer whose every cell shows the panel's own background and a marker.
terminal::Buffer panel(std::uint16_t width, std::uint16_t height) {
  terminal::Buffer buffer({0, 0, width, height});
  for (std::uint16_t y = 0; y < height; ++y) {
    for (std::uint16_t x = 0; x < width; ++x) {
      terminal::Cell* cell = buffer.cell(x, y);
      cell->symbol = ".";
      cell->bg = kPanel;
    }
  }
  return buffer;
}

std::vector<terminal::Cell> cells_of(const terminal::Buffer& buffer) {
  std::vector<terminal::Cell> cells;
  for (std::uint16_t y = buffer.area().y; y < buffer.area().bottom(); ++y) {
    for (std::uint16_t x = buffer.area().x; x < buffer.area().right(); ++x) {
      cells.push_back(*buffer.cell(x, y));
    }
  }
  return cells;
}

bool shows(const terminal::Buffer& buffer, terminal::Color colour) {
  return std::ranges::any_of(
      cells_of(buffer), [&](const terminal::Cell& c) { return c.fg == colour || c.bg == colour; });
}

// A flat square of two triangles, 4 cm a side, in the x-z plane.
BodyMesh square() {
  return {{{-0.02F, 0, -0.02F}, {0.02F, 0, -0.02F}, {0.02F, 0, 0.02F}, {-0.02F, 0, 0.02F}},
          {{0, 1, 2}, {0, 2, 3}}};
}

// A trunk with a red square 10 cm above its origin and a blue one 10 cm below,
// and an arm on joint 3 that carries a green square.
BodyModel marker_figure() {
  BodyModel model;
  model.meshes = {square()};
  model.links = {{-1, -1, {0, 0, 0.12F}, {1, 0, 0, 0}, {0, 0, 0}},
                 {0, 3, {0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0}}};
  model.parts = {{0, 0, {255, 0, 0}, {0, 0, 0.1F}, {1, 0, 0, 0}},
                 {0, 0, {0, 0, 255}, {0, 0, -0.1F}, {1, 0, 0, 0}},
                 {1, 0, {0, 255, 0}, {0, 0, 0.05F}, {1, 0, 0, 0}}};
  return model;
}

// The mean pixel row of everything drawn in one colour channel's part.
double mean_row(const PoseViewState& state, std::size_t width, std::size_t channel) {
  double sum = 0;
  std::size_t count = 0;
  for (std::size_t i = 0; i < state.painted.size(); ++i) {
    const Rgb& c = state.colour[i];
    const bool pure = c[channel] > 0 && c[(channel + 1) % 3] == 0 && c[(channel + 2) % 3] == 0;
    if (state.painted[i] && pure) {
      sum += static_cast<double>(i / width);
      ++count;
    }
  }
  return count == 0 ? NAN : sum / static_cast<double>(count);
}

// Face-on to the squares.
PoseViewState facing_state() {
  PoseViewState state(kStart);
  state.orbit_yaw = -std::numbers::pi_v<float> / 2.0F;
  return state;
}

TEST(PoseDrawing, TooSmallAreasPaintNothingAndKeepTheState) {
  const BodyModel& model = *body_model_cell();
  const std::vector<double> joints(15, 0.0);
  for (const terminal::Rect area : {terminal::Rect{0, 0, 7, 20}, terminal::Rect{0, 0, 20, 3}}) {
    PoseViewState state(kStart);
    terminal::Buffer buffer = panel(30, 30);
    const auto before = cells_of(buffer);
    draw_pose(state, model, joints, {0, 0, -1}, {}, area, buffer, kStart + 10s);
    EXPECT_EQ(cells_of(buffer), before);
    EXPECT_FALSE(state.rendered_at);
    EXPECT_EQ(state.extent, 0.36F);
    EXPECT_EQ(state.refit_at, kStart);
  }
}

TEST(PoseDrawing, GravityTiltsTheFigureUprightOrUpsideDown) {
  const BodyModel model = marker_figure();
  const std::vector<double> joints(15, 0.0);
  auto draw = [&](std::array<double, 3> gravity) {
    PoseViewState state = facing_state();
    terminal::Buffer buffer = panel(40, 20);
    draw_pose(state, model, joints, gravity, {}, {0, 0, 40, 20}, buffer, kStart);
    return std::pair{state, cells_of(buffer)};
  };
  const auto [down, down_cells] = draw({0, 0, -1});
  const auto [none, none_cells] = draw({0, 0, 0});
  const auto [up, up_cells] = draw({0, 0, 1});
  EXPECT_LT(mean_row(down, 40, 0), mean_row(down, 40, 2)) << "red above blue";
  EXPECT_EQ(none_cells, down_cells);
  EXPECT_GT(mean_row(up, 40, 0), mean_row(up, 40, 2)) << "red below blue";
  // A reading of twice g points the same way.
  EXPECT_EQ(draw({0, 0, -2}).second, down_cells);
}

TEST(PoseDrawing, JointsTurnTheirLinksAndMissingAnglesCountAsZero) {
  const BodyModel& model = *body_model_cell();
  auto draw = [&](std::vector<double> joints) {
    PoseViewState state(kStart);
    terminal::Buffer buffer = panel(40, 20);
    draw_pose(state, model, joints, {0, 0, -1}, {}, {0, 0, 40, 20}, buffer, kStart);
    return cells_of(buffer);
  };
  std::vector<double> ten(10, 0.2);
  std::vector<double> fifteen = ten;
  fifteen.resize(15, 0.0);
  EXPECT_EQ(draw(ten), draw(fifteen));
  std::vector<double> knee = fifteen;
  knee[13] = 1.0;  // right_knee
  EXPECT_NE(draw(knee), draw(fifteen));
}

TEST(PoseDrawing, PaintsHalfBlocksInColourAndLeavesOtherCellsAsTheyWere) {
  const BodyModel& model = *body_model_cell();
  const std::vector<double> joints(15, 0.0);
  PoseViewState state(kStart);
  terminal::Buffer buffer = panel(50, 30);
  const terminal::Rect area{5, 3, 40, 20};
  draw_pose(state, model, joints, {0, 0, -1}, {}, area, buffer, kStart);

  std::size_t painted = 0, untouched = 0;
  for (std::uint16_t y = 0; y < 30; ++y) {
    for (std::uint16_t x = 0; x < 50; ++x) {
      const terminal::Cell& cell = *buffer.cell(x, y);
      if (!area.contains(x, y)) {
        EXPECT_EQ(cell.symbol, ".");
        continue;
      }
      const std::size_t upper = 2 * (y - area.y) * area.width + (x - area.x);
      const std::size_t lower = upper + area.width;
      if (cell.symbol == ".") {
        EXPECT_FALSE(state.painted[upper] || state.painted[lower]);
        EXPECT_EQ(cell.bg, kPanel);
        ++untouched;
        continue;
      }
      ++painted;
      ASSERT_TRUE(cell.symbol == "▀" || cell.symbol == "▄") << cell.symbol;
      EXPECT_EQ(cell.fg.kind, terminal::Color::Kind::rgb);
      if (cell.symbol == "▀") {
        EXPECT_TRUE(state.painted[upper]);
        EXPECT_EQ(cell.bg.kind, state.painted[lower] ? terminal::Color::Kind::rgb : kPanel.kind);
      } else {
        EXPECT_FALSE(state.painted[upper]);
        EXPECT_EQ(cell.bg, kPanel) << "a lone lower pixel keeps the background";
      }
    }
  }
  EXPECT_GT(painted, 50U);
  EXPECT_GT(untouched, 50U);
  EXPECT_TRUE(shows(buffer, terminal::Color::rgb(58, 54, 44))) << "the floor grid";
}

TEST(PoseDrawing, AreasReachingPastTheBufferPaintOnlyWhatIsInside) {
  const BodyModel& model = *body_model_cell();
  const std::vector<double> joints(15, 0.0);
  const terminal::Rect area{10, 5, 40, 20};
  auto draw = [&](terminal::Buffer buffer) {
    PoseViewState state(kStart);
    draw_pose(state, model, joints, {0, 0, -1}, {}, area, buffer, kStart);
    return buffer;
  };
  const terminal::Buffer whole = draw(panel(60, 30));
  const terminal::Buffer cut = draw(panel(30, 15));
  bool painted = false;
  for (std::uint16_t y = 0; y < 15; ++y) {
    for (std::uint16_t x = 0; x < 30; ++x) {
      EXPECT_EQ(*cut.cell(x, y), *whole.cell(x, y)) << x << "," << y;
      painted = painted || cut.cell(x, y)->symbol != ".";
    }
  }
  EXPECT_TRUE(painted);
}

TEST(PoseDrawing, BackFacesAreDrawnAndLitLikeFronts) {
  BodyModel front = marker_figure();
  BodyModel back = front;
  for (auto& t : back.meshes[0].triangles) std::swap(t[1], t[2]);
  const std::vector<double> joints(15, 0.0);
  auto draw = [&](const BodyModel& model) {
    PoseViewState state = facing_state();
    terminal::Buffer buffer = panel(40, 20);
    draw_pose(state, model, joints, {0, 0, -1}, {}, {0, 0, 40, 20}, buffer, kStart);
    return cells_of(buffer);
  };
  EXPECT_EQ(draw(back), draw(front));
}

TEST(PoseDrawing, ModelsWithoutVerticesPaintNothing) {
  const std::vector<double> joints(15, 0.0);
  const auto empty_blob = BlobWriter().header(0, 0, 0).bytes;
  BodyModel hollow = marker_figure();
  hollow.meshes[0].vertices.clear();
  hollow.meshes[0].triangles.clear();
  for (const BodyModel& model : {*load_body_model(empty_blob), hollow}) {
    PoseViewState state(kStart);
    terminal::Buffer buffer = panel(40, 20);
    const auto before = cells_of(buffer);
    const std::vector<PosePoint> points = {{0.1F, 0.0F, 0.0F, {255, 0, 255}}};
    draw_pose(state, model, joints, {0, 0, -1}, points, {0, 0, 40, 20}, buffer, kStart);
    EXPECT_EQ(cells_of(buffer), before);
  }
}

TEST(PoseDrawing, NonFiniteInputsDrawWhatStaysFinite) {
  const BodyModel& model = *body_model_cell();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<double> joints(15, nan);
  const std::vector<PosePoint> points = {{static_cast<float>(nan), 0, 0, {255, 0, 255}},
                                         {0.1F, 0.1F, inf, {255, 0, 255}},
                                         {0.1F, 0.1F, -1e30F, {255, 0, 255}}};
  PoseViewState state(kStart);
  terminal::Buffer buffer = panel(40, 20);
  draw_pose(state, model, joints, {nan, 0, 1}, points, {0, 0, 40, 20}, buffer, kStart);
  EXPECT_FLOAT_EQ(state.extent, 0.40F);
  EXPECT_FALSE(shows(buffer, terminal::Color::rgb(255, 0, 255)));
  // The trunk turns with no joint: it is still there.
  EXPECT_TRUE(std::ranges::any_of(cells_of(buffer), [](const terminal::Cell& c) {
    return c.symbol != "." && c.fg != terminal::Color::rgb(58, 54, 44);
  }));
}

// Negative parents other than -1 pass the loader; they draw as roots.
TEST(PoseDrawing, AnyNegativeParentDrawsAsARoot) {
  const BodyModel model = marker_figure();
  BodyModel odd = model;
  odd.links[0].parent = -2;
  const std::vector<double> joints(15, 0.0);
  auto draw = [&](const BodyModel& m) {
    PoseViewState state = facing_state();
    terminal::Buffer buffer = panel(40, 20);
    draw_pose(state, m, joints, {0, 0, -1}, {}, {0, 0, 40, 20}, buffer, kStart);
    return cells_of(buffer);
  };
  EXPECT_EQ(draw(odd), draw(model));
}

TEST(PoseDrawing, NearbyDepthPointsAreMarkedAndFarOnesOnlyChangeTheKey) {
  const BodyModel& model = *body_model_cell();
  const std::vector<double> joints(15, 0.0);
  const terminal::Color magenta = terminal::Color::rgb(255, 0, 255);
  auto draw = [&](std::vector<PosePoint> points) {
    PoseViewState state(kStart);
    terminal::Buffer buffer = panel(60, 30);
    draw_pose(state, model, joints, {0, 0, -1}, points, {0, 0, 60, 30}, buffer, kStart);
    return std::pair{state, buffer};
  };
  const auto [near_state, near] = draw({{0.15F, 0.1F, -0.1F, {255, 0, 255}}});
  EXPECT_TRUE(shows(near, magenta));

  const auto [none_state, none] = draw({});
  const auto [far_state, far] = draw({{0.5F, 0.0F, -0.1F, {255, 0, 255}}});
  EXPECT_EQ(cells_of(far), cells_of(none));
  EXPECT_EQ(far_state.extent, 0.40F);
  EXPECT_NE(far_state.cached_hash, none_state.cached_hash);
}

TEST(PoseDrawing, ZoomWidensAtOnceAndNarrowsFiveSecondsAfterItWasLastNeeded) {
  const BodyModel model = marker_figure();
  const std::vector<double> joints(15, 0.0);
  PoseViewState state(kStart);
  terminal::Buffer buffer = panel(40, 20);
  const std::vector<PosePoint> near = {{0.3F, 0.0F, 0.0F, {1, 2, 3}}};
  auto draw = [&](std::span<const PosePoint> points, Clock::duration at) {
    draw_pose(state, model, joints, {0, 0, -1}, points, {0, 0, 40, 20}, buffer, kStart + at);
    return state.extent;
  };
  EXPECT_FLOAT_EQ(draw({}, 0s), 0.40F);
  EXPECT_FLOAT_EQ(draw(near, 1s), 0.70F);
  EXPECT_FLOAT_EQ(draw(near, 3s), 0.70F);  // needed again: the hold starts over
  EXPECT_FLOAT_EQ(draw({}, 7s), 0.70F);
  EXPECT_FLOAT_EQ(draw({}, 7999ms), 0.70F);
  EXPECT_FLOAT_EQ(draw({}, 8s), 0.40F);
  EXPECT_EQ(state.cached_extent, state.extent) << "a zoom change renders at once";
}

TEST(PoseDrawing, HeldPictureIsReusedWhileTheQuantisedInputsAndCameraStay) {
  const BodyModel& model = *body_model_cell();
  std::vector<double> joints(15, 0.1);
  PoseViewState state(kStart);
  terminal::Buffer buffer = panel(40, 20);
  terminal::Rect area{0, 0, 40, 20};
  auto draw = [&](Clock::duration at) {
    draw_pose(state, model, joints, {0, 0, -1}, {}, area, buffer, kStart + at);
  };
  draw(0s);
  ASSERT_EQ(state.rendered_at, kStart);
  const auto first_hash = state.cached_hash;

  joints[3] += 0.05;
  draw(79ms);  // the inputs changed, but within 80 ms of the last render
  EXPECT_EQ(state.rendered_at, kStart);
  EXPECT_EQ(state.cached_hash, first_hash);
  draw(80ms);
  EXPECT_EQ(state.rendered_at, kStart + 80ms);
  EXPECT_NE(state.cached_hash, first_hash);

  turn_orbit(state, -1);  // the camera moved: at once
  draw(81ms);
  EXPECT_EQ(state.rendered_at, kStart + 81ms);
  EXPECT_EQ(state.cached_orbit, state.orbit_yaw);

  // Mark the held picture: a copy shows the mark, a new render would not.
  std::ranges::fill(state.colour, Rgb{1, 2, 3});
  draw(1s);  // the same inputs, long after
  EXPECT_EQ(state.rendered_at, kStart + 81ms);
  EXPECT_TRUE(shows(buffer, terminal::Color::rgb(1, 2, 3)));

  joints[2] += 0.002;  // 0.1 × 200 and 0.102 × 200 round alike
  draw(2s);
  EXPECT_EQ(state.rendered_at, kStart + 81ms);

  area.width = 41;  // a new size: at once
  draw(2s + 1ms);
  EXPECT_EQ(state.rendered_at, kStart + 2s + 1ms);
  EXPECT_FALSE(shows(buffer, terminal::Color::rgb(1, 2, 3)) &&
               std::ranges::all_of(state.colour, [](const Rgb& c) {
                 return c == Rgb{1, 2, 3};
               }));
}

TEST(PoseDrawing, KeyIsSipHash13OfTheQuantisedInputs) {
  // The same stream hashed by another SipHash-1-3 implementation under a zero key.
  const BodyModel model = marker_figure();
  PoseViewState state(kStart);
  terminal::Buffer buffer = panel(40, 20);
  const std::vector<double> joints = {0.1, -0.2};
  const std::vector<PosePoint> points = {{0.1F, 0.2F, 0.3F, {1, 2, 3}}};
  draw_pose(state, model, joints, {0, 0, -1}, points, {0, 0, 40, 20}, buffer, kStart);
  EXPECT_EQ(state.cached_hash, 0xf93cb93a7b3be353ULL);
}

TEST(PoseOrbit, KeysTurnByAQuarterRadianWithinOneTurn) {
  PoseViewState state(kStart);
  turn_orbit(state, -1);
  EXPECT_NEAR(state.orbit_yaw, 5.3332F, 1e-4);
  turn_orbit(state, 1);
  turn_orbit(state, 1);
  EXPECT_NEAR(state.orbit_yaw, 2 * std::numbers::pi - 0.45, 1e-4);
  for (int i = 0; i < 100; ++i) turn_orbit(state, 1);
  EXPECT_GE(state.orbit_yaw, 0.0F);
  EXPECT_LT(state.orbit_yaw, 2 * std::numbers::pi_v<float>);
}

}  // namespace
}  // namespace gaitctl::pose_view
