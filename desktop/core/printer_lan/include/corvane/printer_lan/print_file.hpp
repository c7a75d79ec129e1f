#pragma once
// Print files of a session: "downloadFile" fetches one from the print box
// over the relay, verifies it byte for byte and keeps it in the session's
// folder under a new id; "stopFile" stops its pull server and deletes it;
// uploads and pull servers find it by id.
//
// Blocking: every function runs on a blocking worker, never on the UI
// thread. The session's print-file lock is held for the count check, the
// insertion and the look-ups only, never across a network or disk wait.

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "corvane/error.hpp"
#include "corvane/http_client.hpp"
#include "corvane/printer_lan/session.hpp"

namespace corvane::printer_lan {

inline constexpr const char* bad_download_url = "打印文件下载地址无效";
inline constexpr const char* bad_checksum = "打印文件校验信息无效";
inline constexpr const char* bad_file_size = "打印文件大小无效";
inline constexpr const char* files_unusable = "打印文件状态异常";
inline constexpr const char* too_many_files = "请先关闭之前的打印文件";
inline constexpr const char* download_unverified = "打印文件下载未通过校验";
inline constexpr const char* download_too_long = "打印文件大小不符";
inline constexpr const char* cannot_save_file = "无法保存打印文件";
inline constexpr const char* no_such_file = "打印文件不存在或已失效";
inline constexpr const char* file_not_removed = "打印文件暂未清理完成";

inline constexpr std::size_t print_file_limit = 4;
inline constexpr std::uint64_t largest_print_file = 536'870'912;  // 512 MiB
inline constexpr std::uint16_t download_port = 16667;

// Where print files come from: the relay's host (a setting) and how
// connections are made (tests route them to loopback peers).
struct PrintBox {
  std::string relay_host;
  http::NetworkSeam network;
};

// `url` as the page gave it: https on the relay host at port 16667, no user
// information, query or fragment, and the path "/printer3d/app/download/"
// with a 43-character random identifier.
Result<void> check_download_url(std::string_view url, std::string_view relay_host);

// "downloadFile": {"fileId", "size", "md5"}. A failure leaves neither a part
// file nor an entry, and the session as it was.
Result<nlohmann::ordered_json> open_print_file(PrinterSession& session,
                                               const nlohmann::json& request, const PrintBox& box);

// The print file `file_id` of an open session.
Result<std::shared_ptr<const PrintFile>> find_print_file(PrinterSession& session,
                                                         std::string_view file_id);

// "stopFile": stops the file's pull server, deletes the file and forgets
// it; an unknown id is no failure. A file that cannot be deleted stays
// listed so that the page can try again.
Result<void> stop_print_file(PrinterSession& session, const nlohmann::json& request);

}  // namespace corvane::printer_lan
