#pragma once
// The download of one installer into the `updates` folder: its signature,
// the streamed partial file, its checks, the move into place and its
// prepared record. Runs on a worker thread of the asynchronous runtime (it
// blocks on the network and the disk); progress events are carried to the
// UI thread.

#include <optional>
#include <string>

#include "corvane/error.hpp"
#include "corvane/host/host.hpp"
#include "corvane/update/installer_fetch.hpp"
#include "corvane/update/installer_state.hpp"
#include "corvane/update/partial_download.hpp"

namespace corvane::update {

inline constexpr const char* not_windows_installer = "更新包必须是 Windows 安装程序";

struct InstallerRequest {
  std::string url;
  std::string name;                      // as the page supplied it
  std::optional<std::string> sha256;     // expected digest; blank: not checked
  std::optional<std::string> signature;  // blank: fetched from `url` + ".sig"
};

// Downloads, verifies and prepares one installer while holding `BUSY`;
// the installer's path. The body goes through a `PartialDownload`; the
// partial file is deleted when verification fails; the record's digest is
// that of the bytes as they were written. Messages: `not_windows_installer`,
// those of `fetch_signature` and `PartialDownload`, `update_busy`, the source
// rules', the folder's, those of `verify_installer_contents`
// (`installer_unreadable` + description when the file cannot be read back),
// `replace_file` and the record write.
Result<std::string> download_update(host::Host& app, const InstallerUpdates& updates,
                                    const InstallerRequest& request);

}  // namespace corvane::update
