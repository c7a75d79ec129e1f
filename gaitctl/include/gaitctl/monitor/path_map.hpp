#pragma once
// The odometry trail of the monitor: the latest pose and at most 2048
// stored points, a new one stored only once it lies `spacing` from the last;
// reaching 2048 keeps every other point (and the newest) and doubles the
// spacing, so long walks grow coarse rather than long. Drawn from above in
// braille dots: x up the screen, y to the left, the origin "+", the robot
// "●" with a yellow heading tick.
//
// Plain value owned by the screen thread; drawing is pure.
#include <terminal/buffer.hpp>

#include <cstddef>
#include <optional>
#include <vector>

namespace gaitctl::monitor {

struct PathPose {
  double x = 0, y = 0, yaw = 0;
  bool operator==(const PathPose&) const = default;
};
struct PathPoint {
  double x = 0, y = 0;
  bool operator==(const PathPoint&) const = default;
};

struct PathMap {
  static constexpr std::size_t kMaxPoints = 2048;

  std::optional<PathPose> current;
  std::vector<PathPoint> points;  // oldest first
  double spacing = 0.02;          // metres

  void push(double x, double y, double yaw);
  // The width of the square the trail and the origin fit in, at least 1 m.
  double across_m() const;
  // Nothing in an area narrower than 4 columns or lower than 2 rows.
  void draw(const terminal::Rect& area, terminal::Buffer& buffer) const;
};

}  // namespace gaitctl::monitor
