/*
 * Replaces a file so that its name leads to either the old content or the complete new one.
 * write_record writes JSON to a temporary beside the target and flushes it, then leaves the switch
 * to replace_file, which download_update also uses for the installer. Source and target must share
 * a file system, since rename does not copy.
 */
#include "corvane/update/record_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>

#include "corvane/json_text.hpp"

namespace corvane::update {
namespace {

// A write may take fewer bytes than offered: if 60 of 100 are taken, the next round offers 40. A
// result of 0 is a failure, as retrying it might never end.
bool record_write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    bytes.remove_prefix(std::size_t(wrote));
  }
  return true;
}

bool record_sync(const std::filesystem::path& path, int flags) {
  const int fd = open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = fsync(fd) == 0;
  // close stands first so that it runs even when the sync failed.
  return close(fd) == 0 && synced;
}

}  // namespace

Result<void> replace_file(const std::filesystem::path& source,
                          const std::filesystem::path& target) {
  // The content first, then the rename, then the folder entry that holds it.
  if (!record_sync(source, O_RDONLY) || std::rename(source.c_str(), target.c_str()) != 0)
    return corvane::fail(record_not_replaced);
  // A bare file name has an empty parent, which open would not accept.
  auto folder = target.parent_path();
  if (folder.empty()) folder = ".";
  // A failure here comes after the rename, so the target may already hold the new content although
  // an error is returned.
  if (!record_sync(folder, O_RDONLY | O_DIRECTORY)) return corvane::fail(record_not_replaced);
  return {};
}

// setup.prepared.json gives setup.prepared.json.part in the same folder.
std::filesystem::path record_temporary(const std::filesystem::path& target) {
  auto temporary = target;
  temporary.replace_extension("json.part");
  return temporary;
}

Result<void> write_record(const std::filesystem::path& target,
                          const nlohmann::ordered_json& record) {
  // Done before the file is opened, so a record that cannot be turned into text leaves the disk
  // untouched.
  const auto text = json_text(record);
  if (!text) return corvane::fail(record_invalid);
  const auto temporary = record_temporary(target);
  // Never through a link planted at the temporary's name.
  const int fd =
      open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return corvane::fail(record_not_saved);
  const bool flushed = record_write_all(fd, *text) && fsync(fd) == 0;
  if (close(fd) != 0 || !flushed) return corvane::fail(record_not_saved);
  return replace_file(temporary, target);
}

}  // namespace corvane::update
