/*
 * Draws body models through draw_pose() into a marked terminal buffer and checks both results: the
 * cells written and the PoseViewState left behind. panel() gives each cell a known symbol and
 * background, cells_of() and shows() read the cells back, and mean_row() reads the pixel arrays in
 * the state. Most tests compare two draws that differ in one input. Where one state is drawn
 * several times, the order of calls matters, since each call leaves its zoom, hash and picture for
 * the next.
 */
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

#include "body_model_writer.hpp"
#include "gaitctl/screens/pose_model.hpp"

namespace gaitctl::pose_view {
namespace {

using namespace std::chrono_literals;
using blob_test::BlobWriter;

// Time goes into each draw as an argument, so tests move the clock by adding to this point and
// need no sleeping.
const Clock::time_point kStart{std::chrono::hours(1)};

// ---- drawing ----

constexpr terminal::Color kPanel = terminal::Color::indexed(17);

// A buffer whose every cell shows the panel's own background and a marker.
terminal::Buffer panel(std::uint16_t width, std::uint16_t height) {
  terminal::Buffer buffer({0, 0, width, height});
  for (std::uint16_t y = 0; y < height; ++y) {
    for (std::uint16_t x = 0; x < width; ++x) {
      terminal::Cell* cell = buffer.cell(x, y);
      // A cell that still reads "." after a draw was left alone; the tests use this to tell
      // painted cells from untouched ones.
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
  // Both colours count, because a half-block cell carries two pixels: with "▀" the upper one is
  // the foreground and the lower one the background.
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
  // Link 0 is a root that no joint turns; link 1 hangs from it and turns about x with joint 3. The
  // parts are pure red, blue and green so that mean_row() can pick one out by its channel.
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
    // Shading may dim a part but leaves its zero channels at zero, so one lit channel and two dark
    // ones identify it. The floor grid's (58, 54, 44) has three lit channels and is left out.
    const bool pure = c[channel] > 0 && c[(channel + 1) % 3] == 0 && c[(channel + 2) % 3] == 0;
    if (state.painted[i] && pure) {
      // Whole-number division gives the pixel row from the top: with width 40, pixel 85 is in row
      // 2. A smaller mean is therefore higher in the picture.
      sum += static_cast<double>(i / width);
      ++count;
    }
  }
  // NaN makes the callers' less-than and greater-than checks false, so a colour that was not drawn
  // fails the test.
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
  // Each area is too small in one direction: 7 columns with ample height, then 3 rows with ample
  // width. Both lie inside the 30 by 30 buffer, so size and not clipping stops the draw.
  for (const terminal::Rect area : {terminal::Rect{0, 0, 7, 20}, terminal::Rect{0, 0, 20, 3}}) {
    PoseViewState state(kStart);
    terminal::Buffer buffer = panel(30, 30);
    const auto before = cells_of(buffer);
    draw_pose(state, model, joints, {0, 0, -1}, {}, area, buffer, kStart + 10s);
    EXPECT_EQ(cells_of(buffer), before);
    // A draw that went through would set rendered_at and move extent from its starting 0.36 to at
    // least 0.40, as the zoom test shows. The zoom must therefore stay untouched too, even ten
    // seconds after kStart.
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
  // Zero gravity has no direction to follow; the figure then stands as if gravity pointed straight
  // down.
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
  // Ten angles must draw the same picture as those ten padded with zeros to fifteen. Joint 13 lies
  // in the padded part, so the last check shows that a value there does reach the figure.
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
      // The state holds two pixel rows per cell row, counted from the area's corner and not the
      // buffer's. Cell (6, 4) is column 1 of cell row 1 here, so its upper pixel is 2 × 1 × 40 + 1
      // = 81 and its lower one 121.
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
        // With both pixels painted the lower one's colour becomes the background; an upper pixel
        // alone keeps a background of the panel's kind.
        EXPECT_EQ(cell.bg.kind, state.painted[lower] ? terminal::Color::Kind::rgb : kPanel.kind);
      } else {
        EXPECT_FALSE(state.painted[upper]);
        EXPECT_EQ(cell.bg, kPanel) << "a lone lower pixel keeps the background";
      }
    }
  }
  // Without these counts the loop above would also pass on a picture with nothing in it.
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
  // The area runs to column 50 and row 25, so this buffer holds just its upper left 20 by 10
  // cells. Equal cells there mean the picture is laid out for the full area and then cut, not
  // shrunk to fit.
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
  // Swapping two corners turns (0, 1, 2) into (0, 2, 1), which reverses the winding and so the
  // normal, while the outline stays. Equal cells rule out back-face culling and shading that
  // depends on the normal's sign.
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
  // This figure keeps its links and parts but has an empty mesh, unlike the blob model, which has
  // nothing at all. Neither may get a floor grid or a mark for the depth point passed in.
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
  // One NaN, one infinite and one finite but enormous coordinate: none may show, and none may
  // widen the zoom beyond the 0.40 of a draw without points.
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
    // The grid colour is excluded because a floor without a figure would also replace some
    // markers.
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
  // The far point has no say in the zoom, so extent stays 0.40 and the cells match a draw without
  // points. It still enters the hash, so a change in such a point can cause a new render of the
  // same picture.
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
  // The hold counts from the last draw that needed the wide view, at 3 s, not from the first, at 1
  // s. 7 s is six seconds after the first but four after the last, so 0.70 stays; 8 s is exactly
  // five after the last and narrows.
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

  // The quantised angle goes from 20 to 30, so a new render is due. The stored hash must stay the
  // old one until that render happens, or the change would pass for already drawn.
  joints[3] += 0.05;
  draw(79ms);  // the inputs changed, but within 80 ms of the last render
  EXPECT_EQ(state.rendered_at, kStart);
  EXPECT_EQ(state.cached_hash, first_hash);
  draw(80ms);
  EXPECT_EQ(state.rendered_at, kStart + 80ms);
  EXPECT_NE(state.cached_hash, first_hash);

  // The next draw comes 1 ms after a render, well within the 80 ms limit, so it shows that a
  // camera move is exempt from it.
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
  // The buffer is not reset between draws, so cells the new render leaves alone may still show the
  // mark. A mark in the buffer therefore fails the test only if the whole colour array is still
  // marked too.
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
  // The pinned number depends on the order, encoding and quantising of the inputs as well as on
  // the hash function. Changing one of these breaks the test even when the picture stays right.
  EXPECT_EQ(state.cached_hash, 0xf93cb93a7b3be353ULL);
}

TEST(PoseOrbit, KeysTurnByAQuarterRadianWithinOneTurn) {
  PoseViewState state(kStart);
  turn_orbit(state, -1);
  // This is 2π − 0.95, one step of 0.25 down from a starting yaw equivalent to 2π − 0.70. The two
  // steps up then reach 2π − 0.45.
  EXPECT_NEAR(state.orbit_yaw, 5.3332F, 1e-4);
  turn_orbit(state, 1);
  turn_orbit(state, 1);
  EXPECT_NEAR(state.orbit_yaw, 2 * std::numbers::pi - 0.45, 1e-4);
  // A hundred steps add 25 radians, nearly four turns, so the angle has to wrap several times.
  // Zero is within the range and 2π is not.
  for (int i = 0; i < 100; ++i) turn_orbit(state, 1);
  EXPECT_GE(state.orbit_yaw, 0.0F);
  EXPECT_LT(state.orbit_yaw, 2 * std::numbers::pi_v<float>);
}

}  // namespace
}  // namespace gaitctl::pose_view
