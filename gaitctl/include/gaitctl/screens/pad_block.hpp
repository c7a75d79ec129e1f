#pragma once
// The monitor's gamepad block: which pad joyd has open and on which bus,
// how regularly its frames arrive, every axis's raw value, the keys held
// and, when the pad has a motion sensor, a sub-block with its tilt, rates,
// learnt gyro bias and a small 3D drawing of the pad.
//
// `draw_pad_block` takes the whole block's area: 20 rows with an IMU, 8
// without. Drawing only reads the link; screen thread; cannot fail.
#include <gaitctl/screens/pad_imu.hpp>
#include <gaitctl/screens/pad_link.hpp>
#include <rpc/pad_report.hpp>
#include <terminal/buffer.hpp>
#include <terminal/text.hpp>

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace gaitctl::imu_view {

// Rows the block needs: 20 with an IMU record, else 8.
std::uint16_t pad_block_height(const PadLink& pad);

void draw_pad_block(const PadLink& pad, std::chrono::steady_clock::time_point now,
                    const terminal::Rect& area, terminal::Buffer& buffer);

// The pad model turned by the IMU's orientation (level until it has one),
// two pixels per cell; nothing in an area under 6 × 3.
void draw_pad_model(const PadImuState& imu, const terminal::Rect& area, terminal::Buffer& buffer);

// The pieces of the block, for the tests.

// "100/s" from the newest 100 gaps (cyan), or a dim "—" without any.
terminal::Span frame_rate(const std::deque<std::uint64_t>& gap_window);
// "80 ms ago" green, then yellow " — sticky", red bold " — past the 500 ms
// deadman", dim " — the sticks are still" as the frame ages.
terminal::Span frame_age(const std::optional<std::chrono::steady_clock::time_point>& frame_at,
                         std::chrono::steady_clock::time_point now);
// Nine columns: a centred axis (min below 0) "····│████", a trigger "█████····".
std::string axis_bar(const rpc::PadAxis& axis, std::int32_t value);
// The held keys by name (codes no button carries as "1:<code>"), in byte order.
std::vector<std::string> held_key_names(const rpc::PadInputDevice& device,
                                        const std::unordered_set<std::uint16_t>& held);

}  // namespace gaitctl::imu_view
