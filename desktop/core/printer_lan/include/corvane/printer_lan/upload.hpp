#pragma once
// "uploadFile": sends a verified print file of the session to its printer.
// An `anycubic` printer gets one HTTP/1.1 request (method, path, port and
// headers as the page chose them within the checks, a body of the page's
// prefix, the file and the page's suffix); an `elegoo-cc2` printer gets
// "PUT /upload" in ranges of 1 MiB on one connection, each sent only once
// the printer accepted the one before. The bytes go out as written here,
// not through the HTTP client, and the printer's answer is read while the
// file is still being sent, so that an early refusal ends the upload.
//
// Nothing is ever sent twice: every failure once a byte may have reached
// the printer asks the user to check on the printer.
//
// Blocking: runs on a blocking worker holding one of the session's permits;
// the writer and the reader of the connection run on two threads of their
// own that end before it returns. Every wait races the session's closed
// signal and the upload's deadline.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvane/descriptor.hpp"
#include "corvane/error.hpp"
#include "corvane/net_stream.hpp"
#include "corvane/printer_lan/session.hpp"
#include "corvane/printer_lan/state.hpp"
#include "corvane/printer_lan/validation.hpp"

namespace corvane::host {
class Host;
}  // namespace corvane::host

namespace corvane::printer_lan {

inline constexpr const char* upload_method_refused = "打印文件上传方法无效";
inline constexpr const char* upload_timed_out = "打印文件上传超时，请在打印机上核对，勿重复发送";
inline constexpr const char* upload_interrupted = "打印文件传输中断，请在打印机上核对，勿重复发送";
inline constexpr const char* local_file_unreadable = "本机打印文件读取失败，请重新获取文件";
inline constexpr const char* local_file_changed = "本机打印文件大小已变化，请重新获取文件";

// The most prefix and suffix may hold, each.
inline constexpr std::size_t upload_frame_limit = 65'536;

// "uploadFile" after the session look-up: {"status", "bodyBase64"} for one
// request, with "uploadedBytes" for ranges (a range the printer refused is
// an answer too). Progress goes to every window as "printer-lan-event"
// {"type": "progress", "payload": {"id", "bytes", "total"}}. For `elegoo-cc2`
// the whole action is held to `settings.cc2_upload_action_limit`.
Result<nlohmann::ordered_json> upload_file(host::Host& app,
                                           const std::shared_ptr<PrinterSession>& session,
                                           const nlohmann::json& request,
                                           const BridgeSettings& settings);

// The request head of the single request: request line, Host with the
// port, "Connection: close", the length, the set's headers in its order
// (lower case, but "Content-Type"), then the empty line.
std::string build_upload_head(std::string_view method, std::string_view target,
                              const Ipv4Address& printer, std::uint16_t port,
                              std::uint64_t content_length, const HeaderSet& headers);

}  // namespace corvane::printer_lan

namespace corvane::printer_lan_upload {

// Told the file bytes sent so far (ranges: also 0 first); called on the
// writer's thread while the session is open.
using Progress = std::function<void(std::uint64_t bytes)>;

// What the raw upload needs, all of it owned by the upload.
struct Plan {
  std::string head;  // the single request's; ranges build their own
  std::vector<std::uint8_t> prefix, suffix;
  printer_lan::HeaderSet headers;
  bool ranged = false;
  std::uint64_t file_size = 0;
  Descriptor file;  // opened for reading, at its start
  std::unique_ptr<net::NetStream> stream;
  std::uint16_t port = 80;
  std::shared_ptr<const printer_lan::PrinterSession> session;
};

// Puts the file on the wire and reads the printer's answers until
// `deadline` (everything in flight is then dropped). The result as
// `printer_lan::upload_file` gives it; a session closed meanwhile is
// "打印传输会话已关闭". The connection is closed when it returns.
Result<nlohmann::ordered_json> upload(Plan plan, std::chrono::steady_clock::time_point deadline,
                                      const Progress& progress);

}  // namespace corvane::printer_lan_upload
