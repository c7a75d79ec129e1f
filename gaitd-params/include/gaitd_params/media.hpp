#pragma once
// The media section: settings of the camera stream, read by the camera daemon.
// Only `bitrate` has a range, tested when the file is loaded.
#include <cstdint>
#include <optional>
#include <vector>

namespace gaitd_params {

enum class MediaSource { camera, test };
enum class Quality { q1080p30, q720p30, q720p15, q360p30 };
enum class CongestionControl { disabled, homegrown, gcc };

// [media.intrinsics]: a per-robot pinhole calibration. All but `distortion`
// are required.
struct CameraIntrinsics {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double fx = 0.0;
  double fy = 0.0;
  double cx = 0.0;
  double cy = 0.0;
  std::vector<double> distortion{};

  bool operator==(const CameraIntrinsics&) const = default;
};

struct MediaParams {
  MediaSource source = MediaSource::camera;
  Quality quality = Quality::q720p30;
  // Bits per second; unset follows the quality.
  std::optional<std::uint32_t> bitrate{};
  CongestionControl congestion_control = CongestionControl::gcc;
  std::optional<CameraIntrinsics> intrinsics{};

  bool operator==(const MediaParams&) const = default;
};

}  // namespace gaitd_params
