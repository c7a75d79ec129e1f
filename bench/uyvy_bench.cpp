// One 640 × 480 UYVY frame to RGB: our sampled fixed-point conversion into
// the camera panel's picture (longest side 28) and at full size, beside a
// plain per-pixel loop that converts the whole frame in floating point and
// then samples it, as a straightforward viewer would.
#include <benchmark/benchmark.h>

#include <uyvy/to_rgb.hpp>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// Compares the library's UYVY conversion with a floating-point loop on the same synthetic frame,
// once for a small picture and once at full size. The reference always converts all pixels into
// `full` and then copies the sampled ones to `out`, so its small picture costs a whole conversion
// as well. Output buffers live outside the timed loops and keep their memory between iterations.
constexpr std::uint32_t kWidth = 640, kHeight = 480;

std::vector<std::uint8_t> test_frame() {
  // Two bytes per pixel, 614,400 in all.
  std::vector<std::uint8_t> frame(std::size_t{kWidth} * kHeight * 2);
  // The bytes run 7, 38, 69 and so on modulo 256; as 31 is odd, every byte value occurs, and each
  // run sees the same frame.
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 31 + 7);
  return frame;
}

std::uint8_t channel(float value) {
  // Clamping comes first because casting an out-of-range float to an 8-bit integer is undefined. A
  // luma byte of 255 gives about 278.2, stored as 255.
  return static_cast<std::uint8_t>(std::clamp(value, 0.0f, 255.0f));
}

// Every pixel converted, then every `step`-th one kept.
void reference_to_rgb(const std::vector<std::uint8_t>& frame, std::uint32_t step,
                      std::vector<std::uint8_t>& full, std::vector<std::uint8_t>& out) {
  full.resize(std::size_t{kWidth} * kHeight * 3);
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      // Two neighbouring pixels share four bytes: U, Y0, V, Y1. For x = 5, y = 0 the group starts
      // at byte 8, so luma is byte 11, U byte 8 and V byte 10.
      const std::size_t pair = std::size_t{y} * kWidth * 2 + (x / 2) * 4;
      const float luma = 1.164f * (frame[pair + 1 + (x % 2) * 2] - 16.0f);
      const float u = frame[pair] - 128.0f, v = frame[pair + 2] - 128.0f;
      std::uint8_t* pixel = &full[(std::size_t{y} * kWidth + x) * 3];
      pixel[0] = channel(luma + 1.596f * v);
      pixel[1] = channel(luma - 0.391f * u - 0.813f * v);
      pixel[2] = channel(luma + 2.018f * u);
    }
  }
  out.clear();
  // `step` must be at least 1, or the loops would not advance.
  for (std::uint32_t y = 0; y < kHeight; y += step) {
    for (std::uint32_t x = 0; x < kWidth; x += step) {
      const std::uint8_t* pixel = &full[(std::size_t{y} * kWidth + x) * 3];
      out.insert(out.end(), pixel, pixel + 3);
    }
  }
}

void panel_picture_ours(benchmark::State& state) {
  const std::vector<std::uint8_t> frame = test_frame();
  std::vector<std::uint8_t> rgb;
  for (auto _ : state) {
    benchmark::DoNotOptimize(uyvy::to_rgb(frame, kWidth, kHeight, 28, 1, rgb));
    benchmark::DoNotOptimize(rgb.data());
  }
}

void panel_picture_reference(benchmark::State& state) {
  const std::vector<std::uint8_t> frame = test_frame();
  std::vector<std::uint8_t> full, rgb;
  for (auto _ : state) {
    // 640 / 28 is 22 in integer division, which keeps 30 columns (0 to 638) and 22 rows (0 to
    // 462).
    reference_to_rgb(frame, kWidth / 28, full, rgb);
    benchmark::DoNotOptimize(rgb.data());
  }
}

void full_frame_ours(benchmark::State& state) {
  const std::vector<std::uint8_t> frame = test_frame();
  std::vector<std::uint8_t> rgb;
  for (auto _ : state) {
    benchmark::DoNotOptimize(uyvy::to_rgb(frame, kWidth, kHeight, kWidth, 0, rgb));
    benchmark::DoNotOptimize(rgb.data());
  }
}

void full_frame_reference(benchmark::State& state) {
  const std::vector<std::uint8_t> frame = test_frame();
  std::vector<std::uint8_t> full, rgb;
  for (auto _ : state) {
    // With step 1 every pixel is kept, so all 921,600 bytes are copied once more into `rgb`.
    reference_to_rgb(frame, 1, full, rgb);
    benchmark::DoNotOptimize(rgb.data());
  }
}

}  // namespace

BENCHMARK(panel_picture_ours)->Name("uyvy_640x480_to_28px/ours");
BENCHMARK(panel_picture_reference)->Name("uyvy_640x480_to_28px/reference");
BENCHMARK(full_frame_ours)->Name("uyvy_640x480_full/ours");
BENCHMARK(full_frame_reference)->Name("uyvy_640x480_full/reference");
