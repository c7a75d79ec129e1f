/*
 * Parses a little-endian binary blob into a body model and refuses it whole on a short read or a
 * bad index. load_body_model checks the magic and version, reads three counts, then meshes, links
 * and parts in that order through one Cursor. The indices are checked after the last read, when
 * the tables they point into are complete. body_model_cell keeps the outcome of a single parse.
 */
#include "gaitctl/screens/pose_model.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace gaitctl::pose_view {
namespace {

constexpr std::uint32_t kVersion = 1;
constexpr std::int16_t kLastJoint = 14;

// Reads little-endian values front to back; a read past the end fails and
// leaves the cursor where it was.
class Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  template <typename T>
  bool read(T& value) {
    std::array<std::uint8_t, sizeof(T)> raw{};
    // offset_ never passes the size, so this subtraction cannot wrap.
    if (bytes_.size() - offset_ < raw.size()) return false;
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = bytes_[offset_ + i];
    if constexpr (std::endian::native == std::endian::big) std::ranges::reverse(raw);
    std::memcpy(&value, raw.data(), raw.size());
    offset_ += raw.size();
    return true;
  }

  template <typename T, std::size_t N>
  bool read(std::array<T, N>& values) {
    // Element by element, so each value gets its own byte order; a failure midway leaves the
    // earlier elements read.
    for (T& value : values) {
      if (!read(value)) return false;
    }
    return true;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t offset_ = 0;
};

bool read_mesh(Cursor& in, BodyMesh& mesh) {
  std::uint16_t vertex_count = 0, triangle_count = 0;
  if (!in.read(vertex_count) || !in.read(triangle_count)) return false;
  // Counts come from the blob: grow as the bytes arrive rather than trusting them.
  for (std::uint16_t i = 0; i < vertex_count; ++i) {
    if (!in.read(mesh.vertices.emplace_back())) return false;
  }
  for (std::uint16_t i = 0; i < triangle_count; ++i) {
    if (!in.read(mesh.triangles.emplace_back())) return false;
  }
  return true;
}

bool read_link(Cursor& in, BodyLink& link) {
  return in.read(link.parent) && in.read(link.joint) && in.read(link.pos) && in.read(link.quat) &&
         in.read(link.axis);
}

bool read_part(Cursor& in, BodyPart& part) {
  // Read only to step over the byte before pos; its value is not checked.
  std::uint8_t reserved = 0;
  return in.read(part.link) && in.read(part.mesh) && in.read(part.colour) && in.read(reserved) &&
         in.read(part.pos) && in.read(part.quat);
}

// A parent must come before its child: link 2 may name 0, 1 or a negative index, link 0 only a
// negative one. Pose code can then place the links in one forward pass. A negative joint passes
// too.
bool links_hold(const BodyModel& model) {
  for (std::size_t i = 0; i < model.links.size(); ++i) {
    const BodyLink& link = model.links[i];
    // Indices compare as the format's signed 16-bit values.
    if (link.parent >= static_cast<std::int16_t>(i) || link.joint > kLastJoint) return false;
  }
  return true;
}

// After this check the renderer can index links, meshes and vertices without testing bounds.
bool parts_hold(const BodyModel& model) {
  for (const BodyPart& part : model.parts) {
    if (part.link >= model.links.size() || part.mesh >= model.meshes.size()) return false;
    const BodyMesh& mesh = model.meshes[part.mesh];
    for (const auto& triangle : mesh.triangles) {
      for (std::uint16_t index : triangle) {
        if (index >= mesh.vertices.size()) return false;
      }
    }
  }
  return true;
}

}  // namespace

std::optional<BodyModel> load_body_model(std::span<const std::uint8_t> blob) {
  Cursor in(blob);
  std::array<char, 4> magic{};
  if (!in.read(magic) || std::memcmp(magic.data(), "ZORL", magic.size()) != 0) return std::nullopt;
  std::uint32_t version = 0;
  if (!in.read(version) || version != kVersion) return std::nullopt;
  std::uint16_t mesh_count = 0, link_count = 0, part_count = 0;
  if (!in.read(mesh_count) || !in.read(link_count) || !in.read(part_count)) return std::nullopt;

  BodyModel model;
  for (std::uint16_t i = 0; i < mesh_count; ++i) {
    if (!read_mesh(in, model.meshes.emplace_back())) return std::nullopt;
  }
  for (std::uint16_t i = 0; i < link_count; ++i) {
    if (!read_link(in, model.links.emplace_back())) return std::nullopt;
  }
  for (std::uint16_t i = 0; i < part_count; ++i) {
    if (!read_part(in, model.parts.emplace_back())) return std::nullopt;
  }
  if (!links_hold(model) || !parts_hold(model)) return std::nullopt;
  return model;
}

const std::optional<BodyModel>& body_model_cell() {
  // Parsed on the first call, which the language makes thread-safe; a failed parse is kept as
  // well, as an empty optional.
  static const std::optional<BodyModel> model = load_body_model(body_model_blob);
  return model;
}

}  // namespace gaitctl::pose_view
