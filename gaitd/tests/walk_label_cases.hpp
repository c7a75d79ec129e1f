#pragma once
// How a body with a native bus snapshot names the walk model's step, by what
// the tick was asked for: "walking" while some velocity component exceeds
// 1e-6 in magnitude and no pose intent is held, "hold" otherwise.
#include <array>

namespace gaitd_test {

struct WalkLabelCase {
  const char* what;
  std::array<double, 3> velocity;  // vx, vy, vyaw
  bool pose;                       // a pose intent is held
  const char* label;
};

inline constexpr WalkLabelCase WALK_LABEL_CASES[] = {
    {"standing still", {0.0, 0.0, 0.0}, false, "hold"},
    {"forward", {0.2, 0.0, 0.0}, false, "walking"},
    {"sideways", {0.0, -0.1, 0.0}, false, "walking"},
    {"a turn alone", {0.0, 0.0, 0.3}, false, "walking"},
    {"below the threshold", {5e-7, 0.0, 0.0}, false, "hold"},
    {"at the threshold", {1e-6, 0.0, -1e-6}, false, "hold"},
    {"forward under a pose intent", {0.2, 0.0, 0.0}, true, "hold"},
};

}  // namespace gaitd_test
