#pragma once
// Local files the user hands to the page for upload: `read_dropped_file`
// ({path}) answers the bytes of one file (at most 64 MiB, read whole),
// `read_clipboard_files` answers the paths of the files and folders on the
// clipboard (an empty array when it holds none). The file is read on the
// blocking pool; the clipboard is asked and answers later, through the
// loop. Neither leaves anything behind. They read this computer's files
// and clipboard, so only the window "main" on the program's own origin may
// call them ("仅主页面可访问本机文件"), and a page may only read back a path
// that the clipboard command has handed it in this run or that the person
// dropped on the program's own page (`platform::Windows::was_dropped`).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/error.hpp"
#include "corvane/guarded.hpp"
#include "corvane/platform/bridge.hpp"
#include "corvane/platform/desktop_services.hpp"

namespace corvane::host {
class Host;
}  // namespace corvane::host

namespace corvane::delivery::dropped {

inline constexpr std::uint64_t max_file_bytes = 64ull * 1024 * 1024;
inline constexpr std::string_view folder_refused = "暂不支持上传文件夹，请压缩为 ZIP 后上传";
inline constexpr std::string_view too_large = "文件超过 64 MB，请改用设备上的共享目录传输";
inline constexpr std::string_view not_delivered =
    "无法读取文件：该文件不是拖入或复制给本程序的文件";

// The paths the program has handed to the page as the user's own files;
// shared by the two commands, any thread.
using DeliveredFiles = Guarded<std::set<std::string>>;

// The file's bytes (links followed). It is opened first, without waiting
// (a pipe or device never holds the reader), and judged by what was opened.
// Refusals: "无法读取文件：" + reason (also for what is neither a file nor a
// folder, such as a device), `folder_refused`, `too_large` (the size on disk,
// and again for a file that grew while it was read), "读取失败：" + reason.
// Blocks on the disk.
Result<std::vector<std::uint8_t>> read_dropped_file(const std::filesystem::path& path);

// The clipboard's file list, in its order, as text (ill-formed UTF-8
// repaired), or "读取剪贴板失败：" + the desktop's reason; handed to `done`
// when the clipboard has answered.
void read_clipboard_files(platform::Clipboard& clipboard, platform::Clipboard::FilesRead done);

// The commands over one `delivered` set: the clipboard's answers fill it,
// `read_dropped_file` refuses a path neither in it nor dropped with
// `not_delivered`.
platform::Command read_dropped_file_command(host::Host& app,
                                            std::shared_ptr<DeliveredFiles> delivered);
platform::Command read_clipboard_files_command(host::Host& app,
                                               std::shared_ptr<DeliveredFiles> delivered);

}  // namespace corvane::delivery::dropped
