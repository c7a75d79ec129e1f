// The small 3D pad of the IMU sub-block: seventeen segments in the pad
// frame, turned by the IMU's orientation, seen from above and in front, and
// drawn into a canvas of two pixels per cell.
#include <gaitctl/screens/pad_block.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "half_blocks.hpp"
#include "pad_vectors.hpp"
#include "raster_line.hpp"

namespace gaitctl::imu_view {

namespace {

namespace colors = terminal::colors;

struct Segment {
  Vector3f from, to;
  terminal::Color colour;
};

constexpr terminal::Color kBody = colors::cyan;
constexpr terminal::Color kGrip = terminal::Color::rgb(0, 140, 160);
constexpr terminal::Color kStick = colors::white;
constexpr terminal::Color kFront = colors::yellow;

// Later segments draw over earlier ones.
constexpr std::array<Segment, 17> kPadModel = {{
    {{25, 75, 10}, {25, -75, 10}, kBody},
    {{25, -75, 10}, {-25, -75, 10}, kBody},
    {{-25, -75, 10}, {-25, 75, 10}, kBody},
    {{-25, 75, 10}, {25, 75, 10}, kBody},
    {{25, 75, 10}, {25, 75, -10}, kBody},
    {{25, -75, 10}, {25, -75, -10}, kBody},
    {{25, 75, -10}, {25, -75, -10}, kBody},
    {{-25, 70, 10}, {-70, 55, -20}, kGrip},
    {{-25, 40, 10}, {-70, 35, -20}, kGrip},
    {{-70, 55, -20}, {-70, 35, -20}, kGrip},
    {{-25, -70, 10}, {-70, -55, -20}, kGrip},
    {{-25, -40, 10}, {-70, -35, -20}, kGrip},
    {{-70, -55, -20}, {-70, -35, -20}, kGrip},
    {{8, 45, 10}, {8, 45, 26}, kStick},
    {{-10, -30, 10}, {-10, -30, 26}, kStick},
    {{25, 60, 14}, {25, -60, 14}, kFront},
    {{25, 0, 14}, {45, 0, 14}, kFront},
}};

// The farthest vertex from the origin: √(70² + 55² + 20²).
const float kModelRadius = std::sqrt(70.0f * 70.0f + 55.0f * 55.0f + 20.0f * 20.0f);
// The view: cosine and sine of 0.55 rad.
constexpr float kViewCos = 0.8525245f, kViewSin = 0.52268726f;

Vector3f rotated(const Orientation& q, Vector3f v) {
  // R(q)·v = v + w·t + u × t with t = 2 u × v.
  const Vector3f u{q.x, q.y, q.z};
  Vector3f t = cross(u, v);
  t = {2 * t.x, 2 * t.y, 2 * t.z};
  const Vector3f ut = cross(u, t);
  return {v.x + q.w * t.x + ut.x, v.y + q.w * t.y + ut.y, v.z + q.w * t.z + ut.z};
}

class Canvas {
 public:
  Canvas(int width, int height) : width_(width), height_(height), pixels_(width * height) {}

  void line(int x0, int y0, int x1, int y1, terminal::Color colour) {
    // Every pixel lies between the ends, so it fits an int.
    screens::trace_line(x0, y0, x1, y1, [&](long x, long y) {
      set(static_cast<int>(x), static_cast<int>(y), colour);
    });
  }
  const std::optional<terminal::Color>& at(int x, int y) const { return pixels_[y * width_ + x]; }

 private:
  void set(int x, int y, terminal::Color colour) {
    if (x >= 0 && y >= 0 && x < width_ && y < height_) pixels_[y * width_ + x] = colour;
  }
  int width_, height_;
  std::vector<std::optional<terminal::Color>> pixels_;
};

}  // namespace

void draw_pad_model(const PadImuState& imu, const terminal::Rect& area, terminal::Buffer& buffer) {
  if (area.width < 6 || area.height < 3) return;
  const int width = area.width, pixels_high = 2 * area.height;
  Canvas canvas(width, pixels_high);
  const Orientation rotation = imu.has_orientation ? imu.orientation : Orientation{};
  const float scale =
      static_cast<float>(std::min(width - 2, pixels_high - 2)) / (2.0f * 0.8f * kModelRadius);
  const float cx = static_cast<float>(width) / 2, cy = static_cast<float>(pixels_high) / 2;
  auto project = [&](Vector3f v) {
    const Vector3f r = rotated(rotation, v);
    const long column = std::lround(cx + scale * (r.x * kViewCos + r.y * kViewSin));
    const long row =
        std::lround(cy - scale * (r.z * kViewCos + (r.y * kViewCos - r.x * kViewSin) * kViewSin));
    return std::pair{static_cast<int>(column), static_cast<int>(row)};
  };
  for (const Segment& segment : kPadModel) {
    const auto [x0, y0] = project(segment.from);
    const auto [x1, y1] = project(segment.to);
    canvas.line(x0, y0, x1, y1, segment.colour);
  }
  screens::paint_half_block_cells(area, buffer, [&](std::uint32_t column, std::uint32_t row) {
    return canvas.at(static_cast<int>(column), static_cast<int>(row));
  });
}

}  // namespace gaitctl::imu_view
