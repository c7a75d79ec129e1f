#pragma once
// The page side of the command bridge, run at the start of every page, and
// the page scripts of the dialog and opener plugins, run after it.

#include <string>
#include <string_view>

namespace corvane::platform::linux_desktop {

inline constexpr std::string_view message_handler = "corvane";

// The script with its four places filled: the function that packs a call
// into the message the shell receives, the system name the page is told,
// the bridge's own channel-data command and the invoke key (the last three
// as JSON string literals).
std::string bridge_script(std::string_view invoke_key);

// alert and confirm become dialog plugin calls.
std::string_view dialog_script();
// New-target and Ctrl/Shift link clicks to web, mail and phone addresses go
// to the opener plugin instead of the web view.
std::string_view opener_script();

}  // namespace corvane::platform::linux_desktop
