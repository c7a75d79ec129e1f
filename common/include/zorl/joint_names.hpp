#pragma once
// The robot's fifteen joints in the order every joint list uses: the
// daemon's bodies and its state records, the odometry, the terminal tool's
// tables.
#include <array>
#include <cstddef>
#include <string_view>

namespace zorl {

inline constexpr std::size_t JOINT_COUNT = 15;

inline constexpr std::array<std::string_view, JOINT_COUNT> JOINT_NAMES = {
    "left_hip_yaw",  "left_hip_roll",  "left_hip_pitch",  "left_knee",  "left_ankle",
    "neck_pitch",    "head_pitch",     "head_yaw",        "head_roll",  "mouth",
    "right_hip_yaw", "right_hip_roll", "right_hip_pitch", "right_knee", "right_ankle"};

}  // namespace zorl
