#pragma once
// The page side of the command bridge, run at the start of every page.

#include <string>
#include <string_view>

namespace corvane::platform::linux_desktop {

inline constexpr std::string_view message_handler = "corvane";

// The script with the invoke key written in as a JSON string literal.
std::string bridge_script(std::string_view invoke_key);

}  // namespace corvane::platform::linux_desktop
