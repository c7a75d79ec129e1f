/*
 * Builds a blob by appending fields to one growing byte vector, each call returning the writer so
 * that calls can be chained. Nothing checks order or totals: the caller writes the header first
 * and keeps its counts in step with the records that follow.
 */
#pragma once
// Body model blobs written field by field, for the loader and drawing tests.
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace gaitctl::pose_view::blob_test {

class BlobWriter {
 public:
  BlobWriter& raw(std::string_view text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
    return *this;
  }
  template <typename T>
  BlobWriter& put(T value) {
    // Copies the value in the machine's own byte order, with its type setting the width: a
    // std::uint16_t adds two bytes, a float four.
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
    // The points lie on the x axis, 0.01 apart: three vertices give x = 0, 0.01 and 0.02.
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
    // The explicit type matters, as a bare 10 would be written as a four-byte int.
    put(link).put(mesh).put<std::uint8_t>(10).put<std::uint8_t>(20).put<std::uint8_t>(30);
    put<std::uint8_t>(0);
    for (float v : {0.0F, 0.0F, 0.0F, 1.0F, 0.0F, 0.0F, 0.0F}) put(v);
    return *this;
  }

  std::vector<std::uint8_t> bytes;
};

}  // namespace gaitctl::pose_view::blob_test
