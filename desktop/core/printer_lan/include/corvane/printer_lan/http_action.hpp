#pragma once
// The action "http": one checked HTTP request to the session's own printer,
// answered with the status and the body. Only the printer's address, the
// ports of its protocol, the allowed methods and headers; both bodies at
// most 1 MiB; one limit for the whole exchange. An HTTP error status is an
// answer, not a failure. Blocks: runs on a blocking worker, holding one of
// the session's permits.

#include <cstddef>
#include <nlohmann/json.hpp>

#include "corvane/error.hpp"
#include "corvane/printer_lan/session.hpp"
#include "corvane/printer_lan/state.hpp"

namespace corvane::printer_lan {

inline constexpr const char* get_with_body = "打印查询请求内容无效";
inline constexpr const char* response_too_long = "打印机响应超过限制";

inline constexpr std::size_t http_response_limit = 1'048'576;

// {"status": code, "bodyBase64": the body in standard base64}.
Result<nlohmann::ordered_json> http_action(PrinterSession& session, const nlohmann::json& request,
                                           const BridgeSettings& settings);

}  // namespace corvane::printer_lan
