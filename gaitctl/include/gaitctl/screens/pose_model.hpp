#pragma once
// The pose view's body model: 28 triangle meshes, 15 links in the robot's
// kinematic tree and 58 coloured parts that each place one mesh on one link,
// read from a compact little-endian blob compiled into the tool
// (gaitctl/tools/make_pose_blob.py writes it when the build is configured).
//
// The blob: a 14-byte header ("ZORL", u32 version 1, u16 mesh, link and part
// counts), then per mesh u16 vertex and triangle counts with three f32 per
// vertex and three u16 per triangle, then 44-byte links (i16 parent, i16
// joint, pos, quat w x y z, axis as f32), then 36-byte parts (u16 link, u16
// mesh, red, green, blue, one ignored byte, pos, quat w x y z as f32).
//
// A loaded model is immutable and shared by reference; any thread may read it.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace gaitctl::pose_view {

using Vec3f = std::array<float, 3>;
using Quatf = std::array<float, 4>;  // w, x, y, z; need not be of unit length
using Rgb = std::array<std::uint8_t, 3>;

struct BodyMesh {
  std::vector<Vec3f> vertices;  // metres, in the frame of the part that places the mesh
  std::vector<std::array<std::uint16_t, 3>> triangles;
};

struct BodyLink {
  std::int16_t parent = -1;  // -1 for a root, else an earlier link
  std::int16_t joint = -1;   // index into the daemon's joint order; negative: no joint
  Vec3f pos{};               // origin in the parent's frame, metres
  Quatf quat{1.0F, 0.0F, 0.0F, 0.0F};
  Vec3f axis{};  // joint axis in the link's own frame
};

struct BodyPart {
  std::uint16_t link = 0;
  std::uint16_t mesh = 0;
  Rgb colour{};
  Vec3f pos{};  // in the link's frame, metres
  Quatf quat{1.0F, 0.0F, 0.0F, 0.0F};
};

struct BodyModel {
  std::vector<BodyMesh> meshes;
  std::vector<BodyLink> links;
  std::vector<BodyPart> parts;  // in drawing order
};

// Nothing for a blob that is too short, has another magic or version, ends
// inside a record, has a link whose parent is not an earlier link or whose
// joint is above 14, or a part whose link, mesh or triangle indices are out
// of range (meshes that no part places are not examined). Bytes after the
// last part are ignored. Never prints.
std::optional<BodyModel> load_body_model(std::span<const std::uint8_t> blob);

// The blob compiled into the tool.
extern const std::span<const std::uint8_t> body_model_blob;

// The compiled-in blob, loaded on the first call (concurrent first callers
// wait for one load) and kept, model or nothing, for the life of the process.
// The monitor reads it only while the pose view is switched on and treats
// nothing as the view switched off.
const std::optional<BodyModel>& body_model_cell();

}  // namespace gaitctl::pose_view
