#pragma once
// The robot's battery pack: the voltages its charge is read between (6.6 V
// empty, 8.2 V full). Constants only.
namespace zorl_control::io {

inline constexpr double pack_empty_v = 6.6;
inline constexpr double pack_full_v = 8.2;
// Half charged, worked out the way the charge is read back from a voltage, so
// that it reads back as exactly 50 % (a written 7.4 V reads 50.00000000000006 %).
inline constexpr double pack_half_v = pack_empty_v + (pack_full_v - pack_empty_v) / 2;

}  // namespace zorl_control::io
