#pragma once
// The record that makes a downloaded installer trusted: beside the
// installer, named after it with the extension "prepared.json", written
// once the download passed its checks. Whenever the installer is to be used
// again, the record and the file are examined anew. Any thread; blocks on
// the disk (reading and hashing the whole installer).

#include <filesystem>
#include <string>
#include <string_view>

#include "corvane/error.hpp"
#include "corvane/platform/desktop_services.hpp"
#include "corvane/update/signature.hpp"

namespace corvane::update {

inline constexpr const char* updates_dir_unresolved = "更新目录不可用";
inline constexpr const char* installer_missing = "安装包不存在，请重新下载";
inline constexpr const char* installer_path_invalid = "安装包路径无效，请重新下载";
inline constexpr const char* installer_not_verified = "安装包尚未完成验证";
inline constexpr const char* record_mismatch = "更新记录与安装包不一致";

// Written compactly with its members in this order.
struct PreparedUpdate {
  std::string name;       // the installer's file name
  std::string sha256;     // 64 lower-case hexadecimal digits of the verified file
  std::string signature;  // as it was verified with; comparisons trim it
  bool operator==(const PreparedUpdate&) const = default;
};

// The installer at `installer` with its extension replaced by "prepared.json".
std::filesystem::path prepared_record_path(const std::filesystem::path& installer);

// The atomic record write (record_file.hpp) of `record` to `record_path`.
Result<void> write_prepared_record(const std::filesystem::path& record_path,
                                   const PreparedUpdate& record);

// An installer that passed its record's checks just now: its resolved path,
// the record and the bytes that were verified (what may be started).
struct PreparedInstaller {
  std::filesystem::path file;
  PreparedUpdate record;
  std::string contents;
};

// Confirms that `installer` resolves to a file ending in ".exe" directly in
// the `updates` folder, reads its record and verifies the file against the
// record's digest and signature. Fails with the folder's message,
// `updates_dir_unresolved`, `installer_missing`, `installer_path_invalid`,
// `installer_not_verified` (no readable record), `record_invalid` (not a
// record: all three texts once each, other keys skipped, nothing but white
// space after it), `record_mismatch` (the file's name is not the record's)
// or the messages of `verify_installer`.
Result<PreparedInstaller> read_prepared_record(const platform::KnownFolders& folders,
                                               const std::filesystem::path& installer,
                                               std::string_view public_key = built_in_public_key());

}  // namespace corvane::update
