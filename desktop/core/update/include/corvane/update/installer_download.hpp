#pragma once
// The network side of an installer update: the release listing, handed to
// the page unread, and the download of one installer into the `updates`
// folder with progress events, its checks, the move into place and its
// prepared record. Both run on a worker thread of the asynchronous runtime
// (they block on the network and the disk); progress events are carried to
// the UI thread.

#include <cstdint>
#include <optional>
#include <string>

#include "corvane/error.hpp"
#include "corvane/shell/startup.hpp"
#include "corvane/update/installer_state.hpp"

namespace corvane::update {

inline constexpr const char* update_progress_event = "update-progress";

inline constexpr const char* listing_unreachable = "无法连接更新服务，请检查网络后重试：";
inline constexpr const char* listing_status = "更新服务返回 HTTP ";
inline constexpr const char* listing_unreadable = "读取更新内容失败：";
inline constexpr const char* not_windows_installer = "更新包必须是 Windows 安装程序";
inline constexpr const char* signature_unreachable = "无法取得更新签名";
inline constexpr const char* signature_unreadable = "无法读取更新签名";
inline constexpr const char* signature_too_long = "更新签名无效";
inline constexpr const char* download_unreachable = "下载请求失败：";
inline constexpr const char* download_status = "下载失败，服务器返回 HTTP ";
inline constexpr const char* partial_not_created = "创建文件失败：";
inline constexpr const char* download_interrupted = "下载中断：";
inline constexpr const char* partial_not_written = "写入文件失败：";

inline constexpr std::size_t fetched_signature_limit = 16384;
// Ceilings of our own where nothing else bounds a body: the listing is held
// in memory whole, and an installer is read back whole to be verified.
inline constexpr std::size_t listing_limit = 4 * 1024 * 1024;
inline constexpr std::uint64_t installer_limit = 512ull * 1024 * 1024;

// The payload of `update-progress`: percent is 0 to 100, or -1 while no
// size is announced; total is the announced size (0: none), never below
// `received` once bytes arrive.
struct UpdateProgress {
  std::int32_t percent = 0;
  std::uint64_t received = 0;
  std::uint64_t total = 0;
  bool operator==(const UpdateProgress&) const = default;
};

// Sends `update-progress` to every window.
void emit_update_progress(shell::Application& app, const UpdateProgress& progress);

// The listing text at `url`, by default "https://" + the first trusted
// host + "/dl/". Fails with the source rules' messages, `listing_unreachable`
// + description, `listing_status` + code or `listing_unreadable` + description
// (also for a listing over `listing_limit` bytes).
Result<std::string> update_listing(shell::Application& app, const std::optional<std::string>& url);

struct InstallerRequest {
  std::string url;
  std::string name;                      // as the page supplied it
  std::optional<std::string> sha256;     // expected digest; blank: not checked
  std::optional<std::string> signature;  // blank: fetched from `url` + ".sig"
};

// Downloads, verifies and prepares one installer while holding `BUSY`;
// the installer's path. An installer over `installer_limit` bytes (announced
// or received) fails with `download_interrupted` + the reason. The partial
// file ("exe.part") is opened without
// following a link, checked as read back through its own descriptor, and
// deleted when the download fails while streaming or in verification; the
// record's digest is that of the bytes as they were written. Messages: see
// the texts above, `update_busy`, the source rules', the folder's, those of
// `verify_installer_contents` (`installer_unreadable` + description when the
// file cannot be read back), `replace_file` and the record write.
Result<std::string> download_update(shell::Application& app, const InstallerUpdates& updates,
                                    const InstallerRequest& request);

}  // namespace corvane::update
