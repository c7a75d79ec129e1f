/*
 * Draws a body model as a small shaded 3D picture in terminal cells, two pixels to a cell's
 * height. draw_pose fits the zoom to the points, compares a hash of the rounded inputs with the
 * cached one, and then either copies the kept pixels or renders anew. A render places the links,
 * moves the mesh vertices into world space, and puts floor, triangles and points through one depth
 * buffer. PoseViewState carries picture, zoom, orbit and cache keys between calls, and its buffers
 * must be sized before render runs.
 */
#include "gaitctl/screens/pose_view.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

#include "half_blocks.hpp"

namespace gaitctl::pose_view {
namespace {

constexpr float kStartExtent = 0.36F;  // metres
constexpr float kExtentStep = 0.05F;   // the zoom moves in these steps
constexpr float kZoomReach = 0.45F;    // points further out are not drawn
constexpr float kZoomMargin = 2.2F;    // extent per metre of the furthest point
constexpr auto kZoomHold = std::chrono::seconds(5);
constexpr auto kRenderGap = std::chrono::milliseconds(80);
constexpr float kOrbitStep = 0.25F;  // radians a key press
constexpr float kFloorRadius = 0.3F;
constexpr Rgb kFloorColour{58, 54, 44};
constexpr float kTiny = 1e-9F;

// ---- small linear algebra, single precision ----

using Mat3 = std::array<float, 9>;  // row-major
constexpr Mat3 kIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1};

// Rotates first, then translates.
struct Transform {
  Mat3 rotation = kIdentity;
  Vec3f translation{};
};

Vec3f operator+(const Vec3f& a, const Vec3f& b) {
  return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
Vec3f operator-(const Vec3f& a, const Vec3f& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Vec3f operator*(float s, const Vec3f& v) {
  return {s * v[0], s * v[1], s * v[2]};
}
float dot(const Vec3f& a, const Vec3f& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
Vec3f cross(const Vec3f& a, const Vec3f& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// The zero vector when shorter than `kTiny`.
Vec3f normalised(const Vec3f& v) {
  const float length = std::sqrt(dot(v, v));
  // Negated so that a NaN length also ends in the zero vector.
  if (!(length >= kTiny)) return {};
  return (1.0F / length) * v;
}

Vec3f operator*(const Mat3& m, const Vec3f& v) {
  return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
          m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}
Mat3 operator*(const Mat3& a, const Mat3& b) {
  Mat3 m{};
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      m[row * 3 + col] =
          a[row * 3] * b[col] + a[row * 3 + 1] * b[3 + col] + a[row * 3 + 2] * b[6 + col];
    }
  }
  return m;
}

Vec3f apply(const Transform& t, const Vec3f& p) {
  return t.rotation * p + t.translation;
}

// A zero quaternion counts as no rotation.
Mat3 rotation_of(const Quatf& q) {
  // The order is w, x, y, z. Dividing by the length lets a quaternion of any scale work: {2, 0, 0,
  // 0} is the identity.
  const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  if (!(length > 0.0F)) return kIdentity;
  const float w = q[0] / length, x = q[1] / length, y = q[2] / length, z = q[3] / length;
  return {1 - 2 * (y * y + z * z), 2 * (x * y - w * z),     2 * (x * z + w * y),
          2 * (x * y + w * z),     1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
          2 * (x * z - w * y),     2 * (y * z + w * x),     1 - 2 * (x * x + y * y)};
}

// Rodrigues' formula about a unit (or zero) axis.
Mat3 turn_about(const Vec3f& k, float angle) {
  // c is one minus the cosine, as the formula I + sin·K + (1 - cos)·K² needs it. A zero axis makes
  // K zero, so the result is the identity.
  const float s = std::sin(angle), c = 1.0F - std::cos(angle);
  const Mat3 cross_k{0, -k[2], k[1], k[2], 0, -k[0], -k[1], k[0], 0};
  const Mat3 squared = cross_k * cross_k;
  Mat3 m = kIdentity;
  for (std::size_t i = 0; i < m.size(); ++i) m[i] += s * cross_k[i] + c * squared[i];
  return m;
}

// The rotation that carries the measured gravity onto -z.
Mat3 gravity_alignment(const std::array<double, 3>& gravity) {
  const Vec3f g{static_cast<float>(gravity[0]), static_cast<float>(gravity[1]),
                static_cast<float>(gravity[2])};
  const float length = std::sqrt(dot(g, g));
  const Vec3f n = length < kTiny ? Vec3f{} : (1.0F / length) * g;
  // n has length one or zero here, and 0.5 tells them apart. A NaN fails the test as well, so
  // unusable gravity leaves the figure unturned.
  if (!(dot(n, n) >= 0.5F)) return kIdentity;
  // c is the turning axis scaled by the sine of the angle, and k is the cosine. Gravity (9.8, 0,
  // 0) gives c = (0, 1, 0), s = 1 and k = 0: a quarter turn about y, which takes +x to -z.
  const Vec3f c = cross(n, {0, 0, -1});
  const float s = std::sqrt(dot(c, c));
  const float k = -n[2];
  // With almost no sine the axis cannot be found by division. Gravity is then either in place
  // already or points straight up, which takes a half turn about x.
  if (s < 1e-6F) return k > 0.0F ? kIdentity : Mat3{1, 0, 0, 0, -1, 0, 0, 0, -1};
  return turn_about((1.0F / s) * c, std::atan2(s, k));
}

// ---- the picture's key: SipHash-1-3 under a zero key ----

class SipHash13 {
 public:
  // Packs bytes into 64-bit words, lowest byte first, and compresses each full word. Up to seven
  // bytes wait in tail_, so how the input is cut into calls does not change the hash.
  void write(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t byte : bytes) {
      tail_ |= static_cast<std::uint64_t>(byte) << (8 * (length_ % 8));
      if (++length_ % 8 == 0) {
        compress(tail_);
        tail_ = 0;
      }
    }
  }
  // Bytes are taken by shifting, so the hash is the same on hosts of either byte order.
  void write_i64(std::int64_t value) {
    std::array<std::uint8_t, 8> bytes{};
    auto bits = std::bit_cast<std::uint64_t>(value);
    for (auto& byte : bytes) {
      byte = static_cast<std::uint8_t>(bits);
      bits >>= 8;
    }
    write(bytes);
  }
  std::uint64_t finish() {
    // The low byte of the length fills the top byte of the last word, above the at most seven
    // waiting bytes, so inputs that differ only in trailing zeros still end differently. Finishing
    // changes the state, so call it once per hash.
    const std::uint64_t last = tail_ | (static_cast<std::uint64_t>(length_) << 56);
    compress(last);
    v2_ ^= 0xff;
    for (int i = 0; i < 3; ++i) round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

 private:
  void compress(std::uint64_t m) {
    v3_ ^= m;
    round();
    v0_ ^= m;
  }
  void round() {
    v0_ += v1_;
    v1_ = std::rotl(v1_, 13);
    v1_ ^= v0_;
    v0_ = std::rotl(v0_, 32);
    v2_ += v3_;
    v3_ = std::rotl(v3_, 16);
    v3_ ^= v2_;
    v0_ += v3_;
    v3_ = std::rotl(v3_, 21);
    v3_ ^= v0_;
    v2_ += v1_;
    v1_ = std::rotl(v1_, 17);
    v1_ ^= v2_;
    v2_ = std::rotl(v2_, 32);
  }

  std::uint64_t v0_ = 0x736f6d6570736575ULL, v1_ = 0x646f72616e646f6dULL,
                v2_ = 0x6c7967656e657261ULL, v3_ = 0x7465646279746573ULL;
  std::uint64_t tail_ = 0;
  std::uint64_t length_ = 0;
};

// Nearest integer, halves away from zero; NaN counts as 0 and the ends saturate.
std::int64_t quantised(double value) {
  if (std::isnan(value)) return 0;
  // The largest int64 has no exact double, and this literal rounds up to 2^63. That value itself
  // must not reach the cast, where it would overflow, hence >= below.
  constexpr double kLimit = 9223372036854775807.0;  // 2^63
  if (value >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (value <= -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(std::round(value));
}

// Hashes the inputs after rounding, so that jitter too small to see keeps the cached picture.
// Angles go in steps of 0.005 rad: 0.101 and 0.102 both become 20, while 0.103 becomes 21. Link
// positions round to a millimetre and points to a centimetre.
std::uint64_t input_key(std::span<const double> joint_angles, std::span<const LinkPose> skeleton,
                        const std::array<double, 3>& gravity, std::span<const PosePoint> points) {
  SipHash13 hash;
  for (double angle : joint_angles) hash.write_i64(quantised(angle * 200.0));
  for (const LinkPose& pose : skeleton) {
    for (double metres : pose.pos) hash.write_i64(quantised(metres * 1000.0));
    for (double component : pose.quat) hash.write_i64(quantised(component * 200.0));
  }
  for (double component : gravity) hash.write_i64(quantised(component * 100.0));
  for (const PosePoint& point : points) {
    for (float coordinate : {point.x, point.y, point.z}) {
      hash.write_i64(quantised(coordinate * 100.0F));
    }
    hash.write_i64(static_cast<std::int64_t>(point.colour.size()));
    hash.write(point.colour);
  }
  return hash.finish();
}

// ---- rendering ----

float zoom_needed(std::span<const PosePoint> points) {
  float need = kStartExtent;
  for (const PosePoint& point : points) {
    const float distance = std::hypot(point.x, point.y);
    // Points that will not be drawn do not widen the view; a NaN distance fails the test too.
    if (distance <= kZoomReach) need = std::max(need, kZoomMargin * distance);
  }
  // Rounding up to whole steps keeps the zoom from creeping with each small move. Without points
  // 0.36 becomes 0.40; a point 0.3 m out needs 0.66 and gets 0.70.
  return std::ceil(need / kExtentStep) * kExtentStep;
}

// A parallel projection: right, up and forward are perpendicular unit vectors, and scale is in
// pixels per metre. Distance from the viewer does not shrink anything.
struct Camera {
  Vec3f forward, right, up, light;
  float scale = 0.0F;
  float zmin = 0.0F;
  float width = 0.0F, rows = 0.0F;

  Camera(float yaw, float extent, std::size_t width_px, std::size_t rows_px, float lowest)
      : zmin(lowest), width(static_cast<float>(width_px)), rows(static_cast<float>(rows_px)) {
    // Elevation 0.32 rad, looking down at the figure.
    forward = {-0.94923544F * std::cos(yaw), -0.94923544F * std::sin(yaw), -0.31456655F};
    // The fixed elevation keeps forward away from the vertical, so this cross product is never
    // zero.
    right = normalised(cross(forward, {0, 0, 1}));
    up = cross(right, forward);
    // Built from the camera's own axes, so the light turns with the orbit.
    light = normalised(0.4F * right + 0.6F * up - 0.7F * forward);
    // The smaller ratio makes the extent fit both ways: 80 by 48 pixels at 0.4 m gives min(200,
    // 120) = 120 pixels per metre.
    scale = std::min(width / extent, rows / extent);
  }

  struct Projected {
    float x, y, depth;
  };
  // The picture's centre is 0.15 m above the lowest vertex, over the world origin.
  Projected project(const Vec3f& p) const {
    const Vec3f q{p[0], p[1], p[2] - zmin};
    // Rows grow downward, so height is subtracted. Depth grows away from the viewer and serves
    // only to order pixels.
    return {width / 2.0F + scale * dot(right, q),
            rows / 2.0F - scale * (dot(up, q) - 0.15F * up[2]), dot(forward, q)};
  }
};

// Draws straight into the buffers of the state it refers to, which must already hold width times
// rows entries.
class Canvas {
 public:
  Canvas(PoseViewState& state, std::size_t width, std::size_t rows)
      : state_(state), width_(width), rows_(rows) {}

  // Only for a pixel inside the picture.
  void plot(std::size_t row, std::size_t col, float depth, const Rgb& colour) {
    const std::size_t index = row * width_ + col;
    // The smaller depth is nearer and wins; at equal depth the earlier pixel stays. A NaN depth
    // never passes.
    if (depth < state_.depth[index]) {
      state_.depth[index] = depth;
      state_.colour[index] = colour;
      state_.painted[index] = true;
    }
  }

  // A point at truncated pixel coordinates; skipped outside the picture.
  void plot_at(float col, float row, float depth, const Rgb& colour) {
    // Tested before the casts below, since converting a negative or NaN float to an unsigned type
    // is undefined. The negation sends NaN out as well.
    if (!(col >= 0.0F && row >= 0.0F && col < static_cast<float>(width_) &&
          row < static_cast<float>(rows_))) {
      return;
    }
    plot(static_cast<std::size_t>(row), static_cast<std::size_t>(col), depth, colour);
  }

  void triangle(const Camera::Projected& a, const Camera::Projected& b, const Camera::Projected& c,
                const Rgb& colour) {
    // Twice the signed area; the sign tells which way round the corners run on screen.
    const float area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    // Also skips triangles with a coordinate that is not finite.
    if (!(std::abs(area) >= 1e-6F) || !std::isfinite(area)) return;
    // The bounding box is clamped to the picture, which is what allows plot to go without a bounds
    // check.
    const float col_lo = std::max(0.0F, std::floor(std::min({a.x, b.x, c.x})));
    const float col_hi =
        std::min(static_cast<float>(width_) - 1.0F, std::ceil(std::max({a.x, b.x, c.x})));
    const float row_lo = std::max(0.0F, std::floor(std::min({a.y, b.y, c.y})));
    const float row_hi =
        std::min(static_cast<float>(rows_) - 1.0F, std::ceil(std::max({a.y, b.y, c.y})));
    if (!(col_lo <= col_hi && row_lo <= row_hi)) return;
    for (auto row = static_cast<std::size_t>(row_lo); row <= static_cast<std::size_t>(row_hi);
         ++row) {
      const float py = static_cast<float>(row) + 0.5F;
      for (auto col = static_cast<std::size_t>(col_lo); col <= static_cast<std::size_t>(col_hi);
           ++col) {
        const float px = static_cast<float>(col) + 0.5F;
        // Each value belongs to the corner it is named after and is measured at the pixel's
        // centre. The three add up to area, so value over area is that corner's weight. For
        // corners (0,0), (4,0), (0,4) and the centre (0.5,0.5) they are 12, 2 and 2 of 16.
        const float ea = (c.x - b.x) * (py - b.y) - (c.y - b.y) * (px - b.x);
        const float eb = (a.x - c.x) * (py - c.y) - (a.y - c.y) * (px - c.x);
        const float ec = (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
        // Either sign will do, so triangles are filled whichever way they face. Zero counts as
        // inside, so neighbours leave no gap along a shared edge.
        const bool inside = (ea >= 0 && eb >= 0 && ec >= 0) || (ea <= 0 && eb <= 0 && ec <= 0);
        if (inside) plot(row, col, (ea * a.depth + eb * b.depth + ec * c.depth) / area, colour);
      }
    }
  }

 private:
  PoseViewState& state_;
  std::size_t width_, rows_;
};

std::vector<Transform> link_transforms(const BodyModel& model, std::span<const double> joint_angles,
                                       std::span<const LinkPose> skeleton, const Mat3& alignment) {
  // A skeleton with one pose per link is used as it stands and the joint angles are ignored. With
  // an empty one, or one of another length, the pose is built from the angles instead.
  std::vector<Transform> transforms;
  transforms.reserve(model.links.size());
  if (!skeleton.empty() && skeleton.size() == model.links.size()) {
    // The daemon's poses are in the trunk frame; the root link stands the trunk.
    const BodyLink& root = model.links.front();
    const Transform trunk{alignment * rotation_of(root.quat), alignment * root.pos};
    for (const LinkPose& pose : skeleton) {
      const Quatf q{static_cast<float>(pose.quat[0]), static_cast<float>(pose.quat[1]),
                    static_cast<float>(pose.quat[2]), static_cast<float>(pose.quat[3])};
      const Vec3f at{static_cast<float>(pose.pos[0]), static_cast<float>(pose.pos[1]),
                     static_cast<float>(pose.pos[2])};
      transforms.push_back({trunk.rotation * rotation_of(q), apply(trunk, at)});
    }
    return transforms;
  }
  for (const BodyLink& link : model.links) {
    // The loader lets only earlier links be parents; any negative parent is a root.
    const Transform parent = link.parent < 0 ? Transform{alignment, {}}
                                             : transforms[static_cast<std::size_t>(link.parent)];
    // The link's rest pose comes first and its joint turns it about its own origin, so the joint
    // moves the link's children but not the link's position.
    Transform t{parent.rotation * rotation_of(link.quat), apply(parent, link.pos)};
    if (link.joint >= 0) {
      const auto j = static_cast<std::size_t>(link.joint);
      // A joint without a supplied angle stays at zero.
      const double angle = j < joint_angles.size() ? joint_angles[j] : 0.0;
      t.rotation = t.rotation * turn_about(normalised(link.axis), static_cast<float>(angle));
    }
    transforms.push_back(t);
  }
  return transforms;
}

Rgb shaded(const Rgb& colour, float shade) {
  Rgb out{};
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Clamped before the cast, because a float above 255 does not fit the byte.
    out[i] = static_cast<std::uint8_t>(std::min(255.0F, shade * static_cast<float>(colour[i])));
  }
  return out;
}

void render(PoseViewState& state, const BodyModel& model, std::span<const double> joint_angles,
            std::span<const LinkPose> skeleton, const std::array<double, 3>& gravity,
            std::span<const PosePoint> points, std::size_t width, std::size_t rows) {
  // The figure is placed in full before anything is projected, because the camera needs the lowest
  // vertex of all parts.
  const std::vector<Transform> links =
      link_transforms(model, joint_angles, skeleton, gravity_alignment(gravity));

  state.vertices.clear();
  std::vector<std::size_t> bases;
  bases.reserve(model.parts.size());
  float zmin = std::numeric_limits<float>::infinity();
  for (const BodyPart& part : model.parts) {
    // Recorded before the skip below, so bases keeps one entry per part and can be indexed like
    // model.parts.
    bases.push_back(state.vertices.size());
    const BodyMesh& mesh = model.meshes[part.mesh];
    if (mesh.vertices.empty()) continue;
    const Transform& link = links[part.link];
    const Transform placed{link.rotation * rotation_of(part.quat), apply(link, part.pos)};
    for (const Vec3f& vertex : mesh.vertices) {
      const Vec3f world = apply(placed, vertex);
      zmin = std::min(zmin, world[2]);
      state.vertices.push_back(world);
    }
  }
  // Without a single usable vertex height zmin is still infinite; the picture then stays blank,
  // floor and points included.
  if (!std::isfinite(zmin)) return;

  const Camera camera(state.orbit_yaw, state.extent, width, rows, zmin);
  Canvas canvas(state, width, rows);

  // The floor is a dotted grid at z = 0: thirteen lines each way, 5 cm apart, with a dot every 4
  // mm, cut to a disc.
  for (float v = -kFloorRadius; v <= kFloorRadius; v += 0.004F) {
    for (int i = 0; i <= 12; ++i) {
      const float g = -kFloorRadius + 0.05F * static_cast<float>(i);
      for (const Vec3f& p : {Vec3f{g, v, 0}, Vec3f{v, g, 0}}) {
        if (p[0] * p[0] + p[1] * p[1] > 0.09F) continue;  // the disc of kFloorRadius
        const auto at = camera.project(p);
        canvas.plot_at(std::trunc(at.x), std::trunc(at.y), at.depth, kFloorColour);
      }
    }
  }

  for (std::size_t p = 0; p < model.parts.size(); ++p) {
    const BodyPart& part = model.parts[p];
    // Triangle indices count from the part's own first vertex, so they are offset by its base.
    const Vec3f* world = state.vertices.data() + bases[p];
    for (const auto& triangle : model.meshes[part.mesh].triangles) {
      const Vec3f& a = world[triangle[0]];
      const Vec3f& b = world[triangle[1]];
      const Vec3f& c = world[triangle[2]];
      // A triangle with no area gets a zero normal and hence the lowest shade, 0.32; one facing
      // the light squarely gets 1.
      const Vec3f normal = normalised(cross(b - a, c - a));
      // Both faces are lit alike.
      const float shade = 0.32F + 0.68F * std::abs(dot(normal, camera.light));
      canvas.triangle(camera.project(a), camera.project(b), camera.project(c),
                      shaded(part.colour, shade));
    }
  }

  // Points are given in the first link's frame, so they lean and move with it.
  const Transform root = links.empty() ? Transform{} : links.front();
  for (const PosePoint& point : points) {
    // The same reach as in zoom_needed, so each point that passes here had its say in the zoom.
    if (!(std::hypot(point.x, point.y) <= kZoomReach)) continue;
    const auto at = camera.project(apply(root, {point.x, point.y, point.z}));
    if (!std::isfinite(at.x) || !std::isfinite(at.y)) continue;
    // All five pixels take the depth of the centre, so nearer parts of the figure hide the mark.
    // Each pixel is clipped on its own at the border.
    const float col = std::trunc(at.x), row = std::trunc(at.y);
    // A plus of five pixels.
    canvas.plot_at(col, row - 1.0F, at.depth, point.colour);
    canvas.plot_at(col - 1.0F, row, at.depth, point.colour);
    canvas.plot_at(col, row, at.depth, point.colour);
    canvas.plot_at(col + 1.0F, row, at.depth, point.colour);
    canvas.plot_at(col, row + 1.0F, at.depth, point.colour);
  }
}

terminal::Color rgb(const Rgb& colour) {
  return terminal::Color::rgb(colour[0], colour[1], colour[2]);
}

void copy_to_cells(const PoseViewState& state, const terminal::Rect& area,
                   terminal::Buffer& buffer) {
  // The index only fits if the picture was rendered at this width; draw_pose sees to that by
  // comparing the cached size first.
  const std::size_t width = area.width;
  screens::paint_half_block_cells(
      area, buffer, [&](std::uint32_t column, std::uint32_t row) -> std::optional<terminal::Color> {
        const std::size_t at = row * width + column;
        // Unpainted pixels give no colour, which keeps them apart from pixels painted black.
        if (!state.painted[at]) return std::nullopt;
        return rgb(state.colour[at]);
      });
}

}  // namespace

void turn_orbit(PoseViewState& state, int steps) {
  constexpr float kTurn = 2.0F * std::numbers::pi_v<float>;
  // The yaw stays from 0 up to, but not including, a whole turn. One step back from 0 gives -0.25,
  // which becomes about 6.03.
  float yaw = std::fmod(state.orbit_yaw + kOrbitStep * static_cast<float>(steps), kTurn);
  if (yaw < 0.0F) yaw += kTurn;
  // fmod of a tiny negative number can round up to a whole turn.
  state.orbit_yaw = yaw >= kTurn ? 0.0F : yaw;
}

void draw_pose(PoseViewState& state, const BodyModel& model, std::span<const double> joint_angles,
               const std::array<double, 3>& gravity, std::span<const PosePoint> points,
               const terminal::Rect& area, terminal::Buffer& buffer, Clock::time_point now) {
  // The empty skeleton makes the joint angles decide the pose.
  draw_pose(state, model, joint_angles, {}, gravity, points, area, buffer, now);
}

void draw_pose(PoseViewState& state, const BodyModel& model, std::span<const double> joint_angles,
               std::span<const LinkPose> skeleton, const std::array<double, 3>& gravity,
               std::span<const PosePoint> points, const terminal::Rect& area,
               terminal::Buffer& buffer, Clock::time_point now) {
  // Too small for a picture: neither the state nor the buffer is touched.
  if (area.width < 8 || area.height < 4) return;
  const std::size_t width = area.width, rows = 2 * static_cast<std::size_t>(area.height);

  const float need = zoom_needed(points);
  // The view widens at once but narrows only after the hold. Each call that still needs the
  // present extent restarts the hold, so a point that comes and goes does not make the zoom pump.
  if (need >= state.extent ||
      std::chrono::duration_cast<std::chrono::seconds>(now - state.refit_at) >= kZoomHold) {
    state.extent = need;
    state.refit_at = now;
  }

  const std::uint64_t key = input_key(joint_angles, skeleton, gravity, points);
  // Size, orbit and zoom are kept out of the hash because a change in them must show at once,
  // whereas a new pose may wait for the render gap. An empty rendered_at also fails here, so it is
  // never dereferenced below.
  const bool same_view = state.rendered_at && state.cached_width == area.width &&
                         state.cached_rows == rows && state.cached_orbit == state.orbit_yaw &&
                         state.cached_extent == state.extent;
  // A changed pose inside the 80 ms gap still shows the old picture. The cached hash is left
  // alone, so the first call after the gap sees the difference and renders.
  if (same_view && (state.cached_hash == key || now - *state.rendered_at < kRenderGap)) {
    copy_to_cells(state, area, buffer);
    return;
  }

  state.cached_hash = key;
  state.cached_width = area.width;
  state.cached_rows = rows;
  state.cached_orbit = state.orbit_yaw;
  state.cached_extent = state.extent;
  state.rendered_at = now;
  // Every render starts from infinite depth, so the first finite pixel at each place is taken.
  // Sizing the buffers here is what keeps the canvas indices in range.
  state.depth.assign(width * rows, std::numeric_limits<float>::infinity());
  state.colour.assign(width * rows, Rgb{});
  state.painted.assign(width * rows, false);

  render(state, model, joint_angles, skeleton, gravity, points, width, rows);
  copy_to_cells(state, area, buffer);
}

}  // namespace gaitctl::pose_view
