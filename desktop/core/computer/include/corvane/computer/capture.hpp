#pragma once
// A window's picture on its way to the assistant: the sizes a window may
// have to be captured, the reduction to at most 1,280 × 900 with
// nearest-pixel sampling from the capture's blue-green-red order to red,
// green, blue, the test for a picture without content, and the PNG data URL.
//
// Pure functions; the worker thread uses them.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "corvane/error.hpp"
#include "corvane/png.hpp"

namespace corvane::computer {

inline constexpr std::uint32_t max_capture_side = 8'192;
inline constexpr std::uint64_t max_capture_pixels = 32'000'000;
inline constexpr std::uint32_t max_picture_width = 1'280;
inline constexpr std::uint32_t max_picture_height = 900;
inline constexpr const char* window_too_large = "窗口过大，请缩小窗口后重试";
inline constexpr const char* capture_unreadable = "无法读取窗口图像";
inline constexpr const char* capture_unprepared = "无法准备窗口图像";
inline constexpr const char* no_usable_picture =
    "此应用没有提供可用的窗口图像，请切到可见页面后重试";
inline constexpr const char* encoding_failed = "图像编码失败";
inline constexpr const char* png_data_url_prefix = "data:image/png;base64,";

struct PictureSize {
  std::uint32_t width = 0, height = 0;
  bool operator==(const PictureSize&) const = default;
};

// At most 8,192 pixels a side and 32,000,000 pixels in all.
bool capturable(PictureSize window);

// Each side times `factor`, rounded to the nearest integer, at least 1.
PictureSize scaled_size(PictureSize source, double factor);

// The picture of a window of this size: reduced by min(1,280 ÷ width,
// 900 ÷ height, 1), never enlarged.
PictureSize reduced_size(PictureSize window);

// Output pixel (x, y) is source pixel (x × width ÷ new width, y × height ÷
// new height), integer divisions, written red, green, blue from the
// source's bytes 2, 1, 0. `bgrx` holds source width × height × 4 bytes.
std::vector<std::uint8_t> sample_rgb(std::span<const std::uint8_t> bgrx, PictureSize source,
                                     PictureSize out);

namespace native {

// True when every pixel of four bytes has its first three zero, and for no pixels.
bool is_blank_image(std::span<const std::uint8_t> bgrx);

// `png_data_url_prefix` and the standard, padded base64 of the PNG file of
// the pixels; fails when the encoder does (zero sides, a buffer of the
// wrong length).
Result<std::string> capture_png_data_url(std::uint32_t width, std::uint32_t height,
                                         png::ColourType type, std::span<const std::uint8_t> pixels,
                                         png::Compression compression = png::Compression::small);

}  // namespace native
}  // namespace corvane::computer
