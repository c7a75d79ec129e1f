/*
 * Keeps a JSON record that maps download ids to the paths where the files were saved. The record
 * is read from disk at first use, cached in SavedDownloads and written back whole after a change.
 * lookup and record_saved_file both hold state.lock from load to save, so the cached map and the
 * file are changed by one thread at a time. A record that cannot be written back is logged, not
 * returned, because the answer or the saved file is already settled by then.
 */
#include "corvane/delivery/saved_downloads.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>

#include "corvane/json_text.hpp"
#include "corvane/system_text.hpp"

namespace corvane::delivery::saved_downloads {
namespace record_file_detail {

// The whole file, or nothing when it does not exist.
Result<std::optional<std::string>> read_whole(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Only a missing file counts as no record. Any other error is returned, since load would
    // otherwise cache an empty record and the next save would replace the real one.
    if (errno == ENOENT) return std::nullopt;
    return fail(system_text(errno));
  }
  std::string bytes;
  char buffer[8192];
  while (true) {
    const auto got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      ::close(fd);
      return fail(system_text(error));
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

Result<void> write_whole(const std::filesystem::path& path, const std::string& bytes) {
  // The temporary sibling: a link planted at its name is not followed.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return fail(system_text(errno));
  std::size_t written = 0;
  while (written < bytes.size()) {
    // write may take fewer bytes than offered: if 4096 of 5000 go out, the next round offers the
    // last 904.
    const auto put = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) {
      const int error = errno;
      ::close(fd);
      return fail(system_text(error));
    }
    written += static_cast<std::size_t>(put);
  }
  // Some file systems report a write error only at close; catching it here keeps save from
  // renaming a damaged temporary over the record.
  if (::close(fd) != 0) return fail(system_text(errno));
  return {};
}

// All or nothing: one entry that is not a string, as in {"d1": 5}, refuses the whole record, and
// so does an empty file.
Result<SavedDownloads::Record> parse(const std::string& bytes) {
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(bytes);
  } catch (const nlohmann::json::exception& error) {
    return fail(error.what());
  }
  if (!document.is_object()) return fail("the record is not a JSON object");
  SavedDownloads::Record record;
  for (const auto& [id, path] : document.items()) {
    if (!path.is_string()) return fail("the entry of \"" + id + "\" is not a string");
    record[id] = path.get<std::string>();
  }
  return record;
}

bool same_path_ignoring_ascii_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    // Folds A-Z only, by adding 32 ('A' 65 becomes 'a' 97). Bytes of multi-byte UTF-8 characters
    // are above 127 and must match exactly.
    const auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    if (fold(x) != fold(y)) return false;
  }
  return true;
}

void log_line(const std::string& prefix, const std::string& reason) {
  std::fprintf(stderr, "%s%s\n", prefix.c_str(), reason.c_str());
}

}  // namespace record_file_detail

Result<std::filesystem::path> file_path(const platform::KnownFolders& folders) {
  auto dir = folders.local_dir();
  if (!dir) return fail("无法获取下载记录目录：" + dir.error().text);
  return *dir / record_file_name;
}

// The caller must hold the state's lock; the returned pointer leads into slot. After a failure
// slot stays empty, so the next call reads the file again.
Result<SavedDownloads::Record*> load(std::optional<SavedDownloads::Record>& slot,
                                     const std::filesystem::path& file) {
  if (slot) return &*slot;
  auto bytes = record_file_detail::read_whole(file);
  if (!bytes) return std::unexpected(bytes.error());
  if (!*bytes) return &slot.emplace();
  auto parsed = record_file_detail::parse(**bytes);
  if (!parsed) return std::unexpected(parsed.error());
  return &slot.emplace(std::move(*parsed));
}

Result<void> save(const std::filesystem::path& file, const SavedDownloads::Record& record) {
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  if (error) return fail(error.message());
  nlohmann::json document = nlohmann::json::object();
  for (const auto& [id, path] : record) document[id] = path.native();
  auto text = json_text(document);
  if (!text) return std::unexpected(text.error());
  // The temporary lies in the same folder as the record, so the rename stays on one file system
  // and replaces the record in one step.
  auto temporary = file;
  temporary.replace_extension("tmp");
  if (auto written = record_file_detail::write_whole(temporary, *text); !written) return written;
  std::filesystem::rename(temporary, file, error);
  if (error) return fail(error.message());
  return {};
}

Result<std::optional<std::filesystem::path>> lookup(SavedDownloads& state,
                                                    const platform::KnownFolders& folders,
                                                    std::string_view download_id) {
  auto file = file_path(folders);
  if (!file) return std::unexpected(file.error());
  std::lock_guard lock(state.lock);
  auto record = load(state.record, *file);
  if (!record) return fail("无法读取下载记录：" + record.error().text);
  const auto entry = (*record)->find(std::string(download_id));
  if (entry == (*record)->end()) return std::nullopt;

  std::error_code error;
  const auto status = std::filesystem::status(entry->second, error);
  // The type is tested before the error, because status can set error for a missing path too.
  // Other errors, such as a denied folder, keep the entry: the file may still be there.
  if (status.type() != std::filesystem::file_type::not_found) {
    if (error) return fail("无法读取下载记录：" + error.message());
    if (status.type() == std::filesystem::file_type::regular) return entry->second;
  }
  // Deleted, moved away or replaced by something that is not a file.
  (*record)->erase(entry);
  if (auto saved = save(*file, **record); !saved)
    record_file_detail::log_line("清理已移走文件的下载记录失败：", saved.error().text);
  return std::nullopt;
}

Result<void> record_saved_file(SavedDownloads& state, const std::filesystem::path& file,
                               const std::optional<std::string>& download_id,
                               const std::filesystem::path& temporary,
                               const std::filesystem::path& final_path) {
  // The lock also covers the rename, so no lookup can see the new file with the old record in
  // between.
  std::lock_guard lock(state.lock);
  std::error_code error;
  std::filesystem::rename(temporary, final_path, error);
  if (error) return fail(error.message());

  auto record = load(state.record, file);
  if (!record) {
    record_file_detail::log_line("记录下载文件位置失败：", record.error().text);
    return {};
  }
  // Ids of earlier downloads must not lead to the new file. With d1 at /a/X.pdf, saving d2 to
  // /a/x.pdf removes d1.
  const auto removed = std::erase_if(**record, [&](const auto& entry) {
    return record_file_detail::same_path_ignoring_ascii_case(entry.second.native(),
                                                             final_path.native());
  });
  const bool inserted = download_id && !download_id->empty();
  if (inserted) (**record)[*download_id] = final_path;
  if (!inserted && removed == 0) return {};
  if (auto saved = save(file, **record); !saved)
    record_file_detail::log_line("记录下载文件位置失败：", saved.error().text);
  return {};
}

}  // namespace corvane::delivery::saved_downloads
