#pragma once
// The local content origin: where the web view is served the program's own
// pages. The Linux web view serves them through a custom URI scheme of its
// own, so the origin is that scheme on the host "localhost", with no port.

#include <string_view>

namespace corvane::platform {

inline constexpr std::string_view local_scheme = "corvane";
inline constexpr std::string_view local_host = "localhost";
inline constexpr std::string_view local_origin = "corvane://localhost";

}  // namespace corvane::platform
