#pragma once
// The gamepad settings the pad daemon persisted, checked the way it reads
// them: the file in /etc first, then the one in /var/lib (both below
// `root`), the defaults when neither exists.
//
// Blocking read of one small file; pure otherwise, any thread.
#include <filesystem>

#include "json/value.hpp"

namespace gaitd::telemetry_system {

inline constexpr const char* INVALID_PAD_SETTINGS = "invalid persisted pad settings";

// "pad_settings": {"head_rad", "mouth_percent"}, or "pad_settings_error"
// with why the file was rejected.
void insert_pad_settings(json::Object& block, const std::filesystem::path& root);

}  // namespace gaitd::telemetry_system
