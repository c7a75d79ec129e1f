/*
 * Chooses where a download will end up and later moves the finished part file there. The first
 * step yields a Placement, either the path the user chose or a free name in the downloads folder,
 * and the second step acts on it. A chosen path is kept as it is and goes through the record of
 * saved downloads. An automatic name must not replace anything, so when it turns out to be taken
 * the move tries another.
 */
#include "corvane/delivery/placing.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "corvane/delivery/file_names.hpp"
#include "corvane/delivery/saved_downloads.hpp"

namespace corvane::delivery::download {
namespace placing_detail {

constexpr std::string_view save_failed = "保存文件失败：";

// A rename that fails with "file exists" rather than replace anything. File
// systems without the flag still make hard links exclusively.
std::error_code rename_without_replacing(const std::filesystem::path& from,
                                         const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  // These three codes say the flag is not supported, which leads on to the hard link. Others,
  // "file exists" among them, go straight back to the caller.
  if (const int failed = errno; failed != EINVAL && failed != ENOSYS && failed != ENOTSUP)
    return {failed, std::system_category()};
  if (::link(from.c_str(), to.c_str()) != 0) return {errno, std::system_category()};
  // The link already gave the file its new name, and removing the old one completes the move. If
  // that fails the target is still whole, so no error is reported.
  std::error_code ignored;
  std::filesystem::remove(from, ignored);
  return {};
}

// With a record file at hand the move is left to record_saved_file, which gets both paths; without
// one the file is renamed here.
Result<std::filesystem::path> move_to_chosen(SavedDownloads& record,
                                             const platform::KnownFolders& folders,
                                             const std::filesystem::path& final_path,
                                             const std::optional<std::string>& download_id,
                                             const std::filesystem::path& part_file) {
  const auto file = saved_downloads::file_path(folders);
  if (!file) {
    // Only the record entry is lost; the file still goes where the user wanted it.
    std::fprintf(stderr, "%s\n", file.error().text.c_str());
    std::error_code error;
    std::filesystem::rename(part_file, final_path, error);
    if (error) return fail(std::string(save_failed) + error.message());
    return final_path;
  }
  auto moved =
      saved_downloads::record_saved_file(record, *file, download_id, part_file, final_path);
  if (!moved) return fail(std::string(save_failed) + moved.error().text);
  return final_path;
}

}  // namespace placing_detail

Result<Placement> resolve_destination(const platform::KnownFolders& folders,
                                      const std::optional<std::filesystem::path>& chosen,
                                      std::string_view file_name) {
  std::error_code error;
  if (chosen) {
    // A bare file name has no parent, and creating an empty path would fail. Folders that already
    // exist are no error.
    if (const auto parent = chosen->parent_path(); !parent.empty())
      std::filesystem::create_directories(parent, error);
    if (error) return fail("创建目录失败：" + error.message());
    return Placement{*chosen, true, std::string(file_name)};
  }
  const auto downloads = folders.downloads_dir();
  if (!downloads) {
    std::fprintf(stderr, "[download] downloads directory unavailable: %s\n",
                 downloads.error().text.c_str());
    return fail("无法访问系统下载目录");
  }
  std::filesystem::create_directories(*downloads, error);
  if (error) return fail("创建下载目录失败：" + error.message());
  // The name is free only at this moment. Nothing reserves it during the download, which is why
  // move_into_place checks again.
  auto free_path = unique_path(*downloads, file_name);
  if (!free_path) return fail(std::string(placing_detail::save_failed) + "同名文件过多");
  // The name without a number is kept beside the path for a later search: if "a (1).txt" is lost,
  // the next try is "a (2).txt" and not "a (1) (1).txt".
  return Placement{std::move(*free_path), false, std::string(file_name)};
}

Result<std::filesystem::path> move_into_place(SavedDownloads& record,
                                              const platform::KnownFolders& folders,
                                              const Placement& placement,
                                              const std::optional<std::string>& download_id,
                                              const std::filesystem::path& part_file) {
  if (placement.chosen)
    return placing_detail::move_to_chosen(record, folders, placement.final_path, download_id,
                                          part_file);
  auto target = placement.final_path;
  // The rename itself is the test for a free name, so no gap opens between checking and moving.
  while (true) {
    const auto error = placing_detail::rename_without_replacing(part_file, target);
    if (!error) return target;
    if (error != std::errc::file_exists)
      return fail(std::string(placing_detail::save_failed) + error.message());
    // Someone else took the name since it was chosen: take the next free one.
    auto next = unique_path(target.parent_path(), placement.file_name);
    // Getting the same name back means the lookup calls free what the rename found taken; giving
    // up keeps this from looping forever.
    if (!next || *next == target)
      return fail(std::string(placing_detail::save_failed) + error.message());
    target = std::move(*next);
  }
}

}  // namespace corvane::delivery::download
