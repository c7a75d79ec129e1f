#pragma once
// Where a transfer's file ends up and how it gets there: the place the user
// chose in the save dialog, or a free name in the Downloads folder; the
// finished part file is then renamed into place, through the saved-downloads
// record when the user chose the place.
//
// Both steps block on the file system: call them from the transfer's task
// on the shared runtime. Failures are the sentences the page sees.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/delivery/states.hpp"
#include "corvane/error.hpp"
#include "corvane/platform/desktop_services.hpp"

namespace corvane::delivery::download {

struct Placement {
  std::filesystem::path final_path;
  bool chosen = false;    // the user picked `final_path` in the save dialog
  std::string file_name;  // what a Downloads name was made from
};

// `chosen`, after creating its folder ("创建目录失败：" + reason); without
// one, a free path for `file_name` in the Downloads folder, created when
// missing ("无法访问系统下载目录" when unknown, logged with the reason;
// "创建下载目录失败：" + reason; "保存文件失败：" + reason when every
// numbered name is taken). Folders created here stay after a later failure.
Result<Placement> resolve_destination(const platform::KnownFolders& folders,
                                      const std::optional<std::filesystem::path>& chosen,
                                      std::string_view file_name);

// Renames the flushed and closed `part_file` (beside `placement.final_path`)
// into place and gives the path the file now has. A chosen place replaces
// what is there and is entered in the record under `download_id`; when the
// record's location is unknown that is logged and the file placed
// unrecorded. A Downloads name never replaces a file: one that appeared
// since `resolve_destination` makes it take the next free name. Failure:
// "保存文件失败：" + reason, with `part_file` left for the caller to delete.
Result<std::filesystem::path> move_into_place(SavedDownloads& record,
                                              const platform::KnownFolders& folders,
                                              const Placement& placement,
                                              const std::optional<std::string>& download_id,
                                              const std::filesystem::path& part_file);

}  // namespace corvane::delivery::download
