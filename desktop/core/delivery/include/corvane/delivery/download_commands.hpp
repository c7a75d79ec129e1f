#pragma once
// The page's commands for saving documents: `download_file` asks where to
// save (a save dialog with a suggested name) and then runs the transfer
// into that place; `cancel_knowledge_download` stops a running knowledge
// download by its key.
//
// `download_file` runs as a task of the shared runtime and answers the saved
// file, or null when the dialog was dismissed or the download cancelled.
// Its own refusals: "下载来源无效" (a knowledge key from anywhere but the
// main window showing the program's page), "知识库下载地址无效，请重新打开知识库",
// "文件正在下载" (that key runs already), "下载状态异常" (the running-download
// lock is unusable), "系统保存窗口已关闭" (the save dialog could not be
// shown), "保存位置无效：" + the system's text (the choice is no local path);
// the transfer's and placing's texts pass unchanged.
// `cancel_knowledge_download` answers null at once, always.

#include <cstdint>
#include <optional>
#include <string>

#include "corvane/delivery/states.hpp"
#include "corvane/delivery/transfer.hpp"
#include "corvane/error.hpp"
#include "corvane/platform/dialogs.hpp"

namespace corvane::host {
class Host;
}  // namespace corvane::host

namespace corvane::delivery::download {

inline constexpr const char* knowledge_caller_refused = "下载来源无效";
inline constexpr const char* knowledge_key_running = "文件正在下载";
inline constexpr const char* knowledge_jobs_unusable = "下载状态异常";
// The save dialog ended without an answer (it could not be shown), and the
// prefix of a choice that is no local path (the system's text follows).
inline constexpr const char* save_dialog_closed = "系统保存窗口已关闭";
inline constexpr const char* save_place_invalid = "保存位置无效：";

// The save dialog for a document: the name the address or the page suggests
// and, when it has an extension, one filter for it ("PDF 文件" for ".pdf").
platform::FileDialog save_dialog(const std::string& url, const std::string& name);

// Asks where to save, then fetches there; an ordinary download is also
// remembered as a local copy. Nothing when the dialog was dismissed, or when
// a knowledge download was cancelled (also before the dialog answered: no
// request is sent then). Blocks: runs in a task, never on the UI thread.
Result<std::optional<SavedFile>> save_downloaded(host::Host& app, const std::string& url,
                                                 const std::string& name, const std::string& key,
                                                 const std::optional<std::string>& download_id,
                                                 const std::optional<KnowledgeRequest>& knowledge);

// The body of `download_file`. `from_main_page`: the caller is the window
// "main" showing the program's own page (read on the UI thread).
Result<std::optional<SavedFile>> download_file(host::Host& app, bool from_main_page,
                                               const std::string& url, const std::string& name,
                                               const std::string& key,
                                               const std::optional<std::string>& download_id,
                                               std::optional<std::uint64_t> expected_bytes);

// Turns the cancel signal of the download running under `key` true; the
// entry stays until its download ends. Calls from other windows than "main"
// and unknown keys change nothing.
void cancel_knowledge_download(KnowledgeDownloads& jobs, const std::string& window_label,
                               const std::string& key);

// Registers both commands on `app.bridge`; fails when a name is taken.
Result<void> add_download_commands(host::Host& app);

}  // namespace corvane::delivery::download
