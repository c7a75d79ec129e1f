#pragma once
// The file-pull server: "serveFile" serves one print file of an `anycubic`
// session over plain HTTP at one secret path, to the session's printer
// only, with GET and HEAD and single byte ranges, and reports the covered
// prefix of the file to the pages as "progress" events.
//
// Threads: "serveFile" runs as blocking work; it leaves one accept task per
// server and one task per accepted connection on `Host::spawn_blocking`
// (at most four connections per server). Each of them polls its socket beside
// the server's stop signal and the session's closed signal, so "stopFile", a
// new "serveFile" for the file, or the session's closing ends them at their
// next wait or piece. Problems of a connection close it without an answer;
// only an unsatisfiable range is answered (416).

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/error.hpp"
#include "corvane/printer_lan/session.hpp"
#include "corvane/printer_lan/state.hpp"

namespace corvane::host {
class Host;
}  // namespace corvane::host

namespace corvane::printer_lan {

inline constexpr const char* pull_unsupported = "当前打印机不支持文件拉取服务";
inline constexpr const char* printer_network_unknown = "无法确认打印机网络";
inline constexpr const char* network_cannot_serve = "当前网络无法提供打印文件";
inline constexpr const char* cannot_serve_file = "无法提供打印文件";

// The printer port the local address is asked toward (no datagram is sent).
inline constexpr std::uint16_t pull_route_port = 9883;
inline constexpr std::size_t pull_connection_limit = 4;
inline constexpr std::size_t pull_head_size_limit = 8192;

// What a Range header asks of a file: all of it, the bytes [start, end), or
// nothing it can have.
struct RangeRequest {
  enum class Kind { full, range, unsatisfiable } kind = Kind::full;
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // exclusive
  bool operator==(const RangeRequest&) const = default;
};

// The Range header's value (trimmed; none without the header) against a
// file of `size` bytes: one "bytes=" range, first-last, first- or -suffix,
// numbers of digits with one optional "+".
RangeRequest parse_range(std::optional<std::string_view> value, std::uint64_t size);

// Takes the file's server out of the session and fires its stop signal;
// nothing to do without one. Fails when the servers' lock is broken.
Result<void> stop_pull_server(PrinterSession& session, const std::string& file_id);

// "serveFile" {"fileId"}: stops the file's earlier server, opens a listener
// on the desktop's address toward the printer and answers
// {"url": "http://<address>:<port>/<43 random characters>"}.
Result<nlohmann::ordered_json> serve_file(host::Host& app,
                                          const std::shared_ptr<PrinterSession>& session,
                                          const nlohmann::json& request,
                                          const BridgeSettings& settings);

}  // namespace corvane::printer_lan
