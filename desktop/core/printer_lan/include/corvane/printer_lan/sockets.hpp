#pragma once
// The page's own connections to its session's printer: "tcpOpen" connects
// (TLS without certificate checks for `anycubic` on 9883, plain TCP for
// `elegoo-cc2` on 1883) and starts the connection's reading task, which
// sends everything the printer says as "socket" events, and one "close" at
// the end; "tcpWrite" sends bytes; "tcpClose" stops the connection.
//
// Blocking: the actions run on blocking workers; each reading task is
// blocking work of its own. Writes of one connection never interleave; a
// read and a write of one connection proceed side by side.

#include <memory>
#include <nlohmann/json.hpp>

#include "corvane/error.hpp"
#include "corvane/printer_lan/session.hpp"
#include "corvane/printer_lan/state.hpp"

namespace corvane::host {
class Host;
}  // namespace corvane::host

namespace corvane::printer_lan {

inline constexpr const char* bad_tcp_target = "打印机 TCP 端口或加密方式无效";
inline constexpr const char* sockets_unusable = "打印连接状态异常";
inline constexpr const char* too_many_sockets = "打印机连接数量已达上限";
inline constexpr const char* connect_failed = "打印机连接超时";
inline constexpr const char* tls_unavailable = "打印机 TLS 暂不可用";
inline constexpr const char* tls_failed = "打印机 TLS 连接超时";
inline constexpr const char* no_such_socket = "打印连接不存在";
inline constexpr const char* write_failed = "打印连接写入超时";

inline constexpr std::size_t socket_limit = 4;
// The most one read forwards and one write carries.
inline constexpr std::size_t socket_piece = 65'536;

// "tcpOpen": {"socketId": id}. On any failure the connection is closed and
// nothing is registered.
Result<nlohmann::ordered_json> tcp_open(host::Host& app,
                                        const std::shared_ptr<PrinterSession>& session,
                                        const nlohmann::json& request,
                                        const BridgeSettings& settings);

// "tcpWrite": every decoded byte of `dataBase64` (none when absent). A
// failed write leaves the connection open.
Result<void> tcp_write(PrinterSession& session, const nlohmann::json& request,
                       const BridgeSettings& settings);

// "tcpClose": stops the connection if there is one; its reading task then
// shuts it down and emits "close".
Result<void> tcp_close(PrinterSession& session, const nlohmann::json& request);

}  // namespace corvane::printer_lan
