#pragma once
// The monitor's camera panel: a bordered block with the latest snapshot
// scaled into it with half-block characters (two picture rows per text row,
// 24-bit colours), turned by the camera's mounting, and titles with its size,
// mounting, fetch time and age. Without a picture it says what it waits for
// or why nothing comes.
//
// The picture is converted anew from the stored UYVY bytes on every call, so
// a resize refits it at once; at most width × 2·height pixels are made.
// Drawing only reads its inputs; screen thread; cannot fail.
#include <gaitctl/camera_snapshot.hpp>
#include <terminal/buffer.hpp>
#include <terminal/text.hpp>
#include <uyvy/to_rgb.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace gaitctl::monitor {

// One picture as the camera reader hands it over.
struct FetchedSnapshot {
  Snapshot snapshot;
  std::chrono::steady_clock::duration fetch_time{};  // how long `request_frame` took
};

// The fields of the monitor's screen state the panel reads, by reference.
struct CameraPanelInput {
  const std::optional<FetchedSnapshot>& frame;
  const std::optional<std::chrono::steady_clock::time_point>& frame_at;  // when it came
  const std::optional<std::string>& error;  // the camera reader's latest failure
};

// The whole panel into `area` (16 rows in the monitor), borders included.
void draw_camera_panel(const CameraPanelInput& input, std::chrono::steady_clock::time_point now,
                       const terminal::Rect& area, terminal::Buffer& buffer);

// " camera 640×480 · mount 90° · answered in 41 ms ", or " camera waiting… ".
terminal::Line camera_title(const std::optional<FetchedSnapshot>& frame);
// " 1.5 s ago ", yellow past 3 s; empty without an arrival time.
terminal::Line camera_age(const std::optional<std::chrono::steady_clock::time_point>& frame_at,
                          std::chrono::steady_clock::time_point now);

// How a picture sits in an area of `width` × `height` cells: the quarter
// turns of its mounting, the longest side it is scaled to, its size in
// pixels and its offset (centred; pixels, two per cell row).
struct PictureFit {
  std::uint32_t quarter_turns = 0;
  std::uint32_t longest = 0;
  uyvy::Size size;
  std::uint32_t x0 = 0, y0 = 0;

  bool operator==(const PictureFit&) const = default;
};
PictureFit fit_picture(const rpc::MediaFrameHeader& header, std::uint16_t width,
                       std::uint16_t height);

// The snapshot fitted and centred into `area`; nothing for an empty area.
void draw_camera_image(const Snapshot& snapshot, const terminal::Rect& area,
                       terminal::Buffer& buffer);

// An RGB picture (three bytes a pixel, row by row) painted into `area` with
// its pixel (0, 0) at pixel offset (x0, y0): "▀" upper pixel in front, lower
// behind; "▄" where only the lower pixel lies inside; cells the picture does
// not reach are left as they are.
void paint_half_blocks(std::span<const std::uint8_t> rgb, uyvy::Size size, std::uint32_t x0,
                       std::uint32_t y0, const terminal::Rect& area, terminal::Buffer& buffer);

}  // namespace gaitctl::monitor
