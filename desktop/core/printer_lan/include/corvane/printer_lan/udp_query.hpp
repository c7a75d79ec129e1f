#pragma once
// The action "udpQuery" of a CC2 session: the page's question goes to the
// printer's UDP port 52700 as one datagram and the one answer from that
// address and port comes back as it is. On its own the bridge reads the
// answer: when it names a Centauri Carbon 2 with a well-formed serial, that
// serial becomes the session's confirmed one; every query forgets the
// earlier serial first. Blocks: runs on a blocking worker, holding one of
// the session's permits.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>

#include "corvane/error.hpp"
#include "corvane/printer_lan/session.hpp"
#include "corvane/printer_lan/state.hpp"

namespace corvane::printer_lan {

inline constexpr const char* bad_udp_port = "打印机 UDP 查询端口无效";
inline constexpr const char* bad_udp_question = "打印机 UDP 查询内容无效";
inline constexpr const char* udp_failed = "打印机 UDP 查询失败";
inline constexpr const char* bad_udp_answer = "打印机 UDP 查询响应无效";
inline constexpr const char* udp_timed_out = "打印机 UDP 查询超时";

inline constexpr std::uint16_t udp_query_port = 52700;
inline constexpr std::size_t udp_question_limit = 16'384;
inline constexpr std::size_t udp_answer_limit = 65'536;

// "Centauri Carbon 2", with or without "Elegoo" before and "Combo" after,
// in any ASCII case, its words parted by one space, "_" or "-".
bool centauri_carbon_2(std::string_view machine_model);

// The serial an answer confirms: `id` 0 and a `result` naming a Centauri
// Carbon 2 whose `sn` is a safe identifier. Nothing for anything else.
std::optional<std::string> confirmed_serial_in(std::string_view answer);

// {"dataBase64": the answer in standard base64}.
Result<nlohmann::ordered_json> udp_query(PrinterSession& session, const nlohmann::json& request,
                                         const BridgeSettings& settings);

}  // namespace corvane::printer_lan
