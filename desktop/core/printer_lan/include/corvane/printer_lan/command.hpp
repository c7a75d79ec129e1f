#pragma once
// The page command `printer_lan` and its request handler: the page guard,
// the checks every action shares, the session look-up, the operation
// permits and the dispatch to the actions; and the bridge's event to the
// pages, "printer-lan-event".
//
// Threads: the command reads the calling window on the UI thread and runs
// the request as blocking work of `Host::spawn_blocking`; many
// requests run at once, at most four actions per session (besides "close",
// "stopFile" and "tcpClose", which need no permit). Every failure is one
// display text that rejects the page's promise unchanged.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "corvane/error.hpp"
#include "corvane/platform/bridge.hpp"
#include "corvane/printer_lan/state.hpp"

namespace corvane::host {
class Host;
}  // namespace corvane::host

namespace corvane::printer_lan {

inline constexpr std::string_view event_name = "printer-lan-event";

inline constexpr const char* page_unknown = "无法确认页面来源";
inline constexpr const char* page_refused = "此页面没有打印机传输权限";
inline constexpr const char* bad_request_id = "打印传输请求编号无效";
inline constexpr const char* not_signed_in = "请先登录 Pelicorn";
inline constexpr const char* busy = "打印机传输繁忙，请稍后重试";
inline constexpr const char* unknown_action = "打印传输操作无效";
inline constexpr const char* handshake_too_long = "打印握手内容超过限制";

using platform::CallerPage;

// One page request, blocking until its answer.
Result<nlohmann::ordered_json> handle_request(host::Host& app, const CallerPage& caller,
                                              const nlohmann::json& request);

// Sends {"type": type, "payload": payload} as "printer-lan-event" to every
// window, by way of the UI thread; nothing happens without a desktop.
void emit_event(host::Host& app, std::string_view type, nlohmann::json payload);

// Registers `printer_lan` (one required argument `request` of any kind) on
// `app.bridge`; fails when the name is taken.
Result<void> add_printer_commands(host::Host& app);

}  // namespace corvane::printer_lan
