#pragma once
// The physical gamepads plugged in, from the input devices below `root`
// ("sys/class/input"), and the capability bitmaps that tell a gamepad.
//
// Blocking reads of small sysfs files; pure otherwise, any thread.
#include <cstddef>
#include <filesystem>
#include <string_view>

#include "json/value.hpp"

namespace gaitd::telemetry_system {

// The web remote's virtual pad, which is not a physical one.
inline constexpr std::string_view VIRTUAL_PAD_NAME = "Quillet Z17 Web Xbox";
inline constexpr std::size_t MAX_EVENT_NODES = 256;

// Bit `n` of a capability bitmap: hexadecimal 64-bit words, most significant
// first. A missing or malformed word has its bits clear.
bool bitmap_has_bit(std::string_view bitmap, std::size_t n);

// "real_gamepads": [{"event", "name"}...] in event-node name order, or
// "real_gamepads_error" with the message when the devices cannot be listed.
void insert_real_gamepads(json::Object& block, const std::filesystem::path& root);

}  // namespace gaitd::telemetry_system
