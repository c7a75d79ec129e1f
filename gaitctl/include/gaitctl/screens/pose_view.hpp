#pragma once
// The pose view: the robot as a small shaded 3D figure in its measured pose,
// tilted the way its gravity reading says, over a circular floor grid, with
// the depth sensor's nearby points marked around it. A software rasteriser
// (forward kinematics of the body model, an orthographic camera orbiting the
// figure, flat shading, a depth buffer) paints two pixels a cell: the upper
// as the foreground of "▀", the lower as its background, a cell with only the
// lower pixel as "▄", in 24-bit colours. Cells it does not paint keep what
// they had, so the panel's own background shows through. It writes no text.
//
// How the monitor wires it in: while the pose view is switched on ("d"), the
// body model cell holds a model and a robot state has arrived, the screen
// draws a bordered block titled " robot " with the hint
// " d hides · ← → orbits " and calls `draw_pose` once a frame with the
// block's inner area, the latest state's `joints`, `skeleton` and
// `safety.gravity`, and the depth points (none when the latest depth frame
// is older than 0.4 s).
// Left or "[" calls `turn_orbit(state, -1)`, Right or "]" `turn_orbit(state, 1)`.
//
// The picture is cached: it is rendered again only when the area, the orbit
// or the zoom changes, or when the quantised inputs change (joint angles in
// steps of 0.005 rad, gravity in 0.01, points in 0.01 m), and then at most
// once per 80 ms. The zoom widens at once for points near the robot and
// narrows again only after 5 s without the need.
//
// The state belongs to the monitor's screen thread. Nothing can fail: a too
// small area, a model without vertices and points that project to no finite
// place paint nothing.
#include <chrono>
#include <optional>
#include <span>
#include <vector>

#include "gaitctl/screens/pose_model.hpp"
#include "terminal/buffer.hpp"

namespace gaitctl::pose_view {

using Clock = std::chrono::steady_clock;

struct PosePoint {
  float x = 0.0F, y = 0.0F, z = 0.0F;  // metres, trunk frame: x forward, y left, z up
  Rgb colour{};
};

struct PoseViewState {
  // The monitor's start time: the zoom may first narrow 5 s after it.
  explicit PoseViewState(Clock::time_point started) : refit_at(started) {}

  // The held picture, one entry a pixel, row after row.
  std::vector<float> depth;
  std::vector<Rgb> colour;
  std::vector<bool> painted;
  // Scratch: the world points of every part's vertices, part after part.
  std::vector<Vec3f> vertices;

  Clock::time_point refit_at;  // when `extent` was last set
  // The key of the held picture.
  std::uint64_t cached_hash = 0;
  std::uint16_t cached_width = 0;  // cells
  float cached_orbit = 0.0F;
  float cached_extent = 0.0F;
  std::size_t cached_rows = 0;                   // pixel rows
  std::optional<Clock::time_point> rendered_at;  // absent until the first render

  float orbit_yaw = -0.7F;  // the camera's azimuth, radians
  float extent = 0.36F;     // metres across the smaller pixel dimension
};

// Turns the camera by `steps` quarter radians (negative: left), kept in [0, 2π).
void turn_orbit(PoseViewState& state, int steps);

// One body's pose in the trunk frame, as the daemon computes it each cycle.
struct LinkPose {
  std::array<double, 3> pos{};             // metres
  std::array<double, 4> quat{1, 0, 0, 0};  // w, x, y, z
};

// `joint_angles` in the daemon's joint order (missing ones count as 0),
// `gravity` in the trunk frame (only its direction is used), `area` the
// cells to paint; cells outside `buffer` are skipped.
void draw_pose(PoseViewState& state, const BodyModel& model, std::span<const double> joint_angles,
               const std::array<double, 3>& gravity, std::span<const PosePoint> points,
               const terminal::Rect& area, terminal::Buffer& buffer, Clock::time_point now);

// The same with the daemon's body poses: with one per link (the body model's
// order, which the links repeat) they place the links, the root link's own
// place standing the trunk; with any other count the joint angles do. The
// poses join the key of the held picture in steps of 1 mm and 0.005.
void draw_pose(PoseViewState& state, const BodyModel& model, std::span<const double> joint_angles,
               std::span<const LinkPose> skeleton, const std::array<double, 3>& gravity,
               std::span<const PosePoint> points, const terminal::Rect& area,
               terminal::Buffer& buffer, Clock::time_point now);

}  // namespace gaitctl::pose_view
