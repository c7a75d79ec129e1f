#pragma once
// The page side of the command bridge and the page scripts of the dialog and
// opener plugins.
//
// The invoke key never enters a page's own script world. It lives in a
// script world of the program's own, injected only into the top frame of the
// program's own pages, the only world the message handler is registered in.
// The page talks to that world through DOM events carrying JSON text on a
// node of the two scripts' own (`window.__CORVANE__` wraps them), out of
// reach of the page's own scripts; a frame of another origin can reach
// neither the page nor the world, and a page of another origin gets neither
// script. Each call is answered as the reply to its own
// message, so only the page that asked ever hears the answer.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace corvane::platform::linux_desktop {

inline constexpr std::string_view message_handler = "corvane";
inline constexpr std::string_view bridge_world = "corvane-bridge";

// Runs in `bridge_world`: adds the key to the page's calls and posts them;
// carries the replies to them and the shell's events back to the page.
std::string bridge_world_script(std::string_view invoke_key);
// Runs in the page's world: window.__CORVANE__ with the system name the page
// is told, the bridge's channel-data command, invoke and listen.
std::string page_bridge_script();

// The reply to call `id`, which `bridge_world` hands to the page as it is:
// JSON text of the outcome with a JSON value, or, when `raw`, with the token
// under which the page fetches a byte answer (local origin + "/" + the
// channel-data command + "/" + token).
std::string answer_text(long long id, bool ok, std::string_view value_json, bool raw);
// For evaluation in `bridge_world`: hands an event to the page's listeners.
std::string emit_script(const std::string& event, const nlohmann::json& payload);

// alert and confirm become dialog plugin calls (own pages only).
std::string_view dialog_script();
// New-target and Ctrl/Shift link clicks to web, mail and phone addresses are
// cancelled in every page; only the program's own page hands them to the
// opener plugin.
std::string_view opener_script();

}  // namespace corvane::platform::linux_desktop
