#pragma once
// The registry keys and value names the program reads, shared by the
// program's logic and the platform layers that answer for them.

#include <string_view>

namespace corvane::platform::registry_keys {

inline constexpr std::string_view computer_name_key =
    "SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ActiveComputerName";
inline constexpr std::string_view computer_name = "ComputerName";

inline constexpr std::string_view current_version_key =
    "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
inline constexpr std::string_view product_name = "ProductName";
inline constexpr std::string_view display_version = "DisplayVersion";
inline constexpr std::string_view current_build = "CurrentBuild";

inline constexpr std::string_view processor_key =
    "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";
inline constexpr std::string_view processor_name = "ProcessorNameString";

// Where a URL scheme's class lives under HKEY_CURRENT_USER, and its parts.
inline constexpr std::string_view classes_key = "Software\\Classes\\";
inline constexpr std::string_view default_icon_key = "\\DefaultIcon";
inline constexpr std::string_view open_command_key = "\\shell\\open\\command";

}  // namespace corvane::platform::registry_keys
