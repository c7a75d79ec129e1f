#pragma once
// The page's commands on a document of the box as a local file
// ({url, name}): `share_file` puts it on the clipboard as a file to paste
// elsewhere, `open_external_file` opens it with the desktop's program for
// its type. Both answer {"name", "reused"} from a task of the shared
// runtime (see `share::local_copy`). They hand local files to the desktop,
// so only the window "main" on the program's own origin may call them.
//
// Refusals: "仅主页面可访问本机文件", the transfer's own texts,
// "写入剪贴板失败：" and "无法打开文件：" + the desktop's reason. A failure
// after the fetch leaves the copy in the Downloads folder and in the index.

#include "corvane/platform/bridge.hpp"

namespace corvane::host {
class Host;
}  // namespace corvane::host

namespace corvane::delivery::share {

platform::Command share_file_command(host::Host& app);
platform::Command open_external_file_command(host::Host& app);

}  // namespace corvane::delivery::share
