/*
 * Registers three commands through which a page asks about files that were downloaded earlier, or
 * has them shown in their folder. The two that take a download id are built by one factory: it
 * checks the calling window, fetches the shared SavedDownloads state and runs a plain function
 * through spawn_blocking, turning its Result<bool> into resolve or reject. The third takes a path
 * and runs inside its handler, without touching the record. In the id commands, false means that
 * no usable file is known for the id, while a rejection means that the question could not be
 * answered.
 */
#include "corvane/delivery/saved_download_commands.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "corvane/delivery/download_commands.hpp"
#include "corvane/delivery/saved_downloads.hpp"
#include "corvane/delivery/states.hpp"
#include "corvane/platform/bridge.hpp"
#include "corvane/platform/origin.hpp"

namespace corvane::delivery {
namespace saved_download_commands_detail {

constexpr std::string_view reveal_failed = "无法打开文件夹：";

// Shows the file selected in its folder; the path must exist.
Result<void> reveal(platform::Shell& shell, const std::filesystem::path& path) {
  std::error_code error;
  // canonical fails on a path that does not exist, so a missing file is reported here and the
  // shell is not called.
  const auto absolute = std::filesystem::canonical(path, error);
  if (error) return fail(std::string(reveal_failed) + error.message());
  if (auto shown = shell.reveal(absolute); !shown)
    return fail(std::string(reveal_failed) + shown.error().text);
  return {};
}

Result<bool> reveal_downloaded(SavedDownloads& state, platform::Desktop& desktop,
                               const std::string& download_id) {
  auto path = saved_downloads::lookup(state, desktop.folders, download_id);
  if (!path) return std::unexpected(path.error());
  // The outer Result carries a failed lookup; the inner optional is empty when the id has no file.
  // Only the second becomes false.
  if (!*path) return false;
  auto shown = reveal(desktop.shell, **path);
  if (shown) return true;
  // Gone meanwhile is no failure: the second lookup also drops its entry.
  auto again = saved_downloads::lookup(state, desktop.folders, download_id);
  if (!again) return std::unexpected(again.error());
  if (!*again) return false;
  return std::unexpected(shown.error());
}

using Body = Result<bool> (*)(SavedDownloads&, platform::Desktop&, const std::string&);

// A command on one download id whose body runs on the shared runtime.
platform::Command download_id_command(host::Host& app, std::string name, Body body) {
  return {
      name,
      {{"downloadId", platform::ArgKind::string}},
      [&app, name, body](const platform::Invocation& call, platform::Reply reply) {
        if (!platform::is_main_front_end(*call.window))
          return reply.reject(std::string(not_main_page_for_files));
        auto state = app.states.find<SavedDownloads>();
        if (!state)
          return reply.reject("state `SavedDownloads` is not managed for command `" + name + "`");
        // The id is copied out of call here, and the task holds state and desktop itself instead
        // of going through app.
        app.spawn_blocking([state, desktop = app.desktop, body, reply,
                            id = call.args["downloadId"].get<std::string>()] {
          auto answer = body(*state, *desktop, id);
          if (!answer) return reply.reject(answer.error().text);
          reply.resolve(*answer);
        });
      }};
}

// A question that can still write: lookup drops the entry, and saves the record, when the file is
// gone.
Result<bool> is_downloaded(SavedDownloads& state, platform::Desktop& desktop,
                           const std::string& download_id) {
  auto path = saved_downloads::lookup(state, desktop.folders, download_id);
  if (!path) return std::unexpected(path.error());
  return path->has_value();
}

}  // namespace saved_download_commands_detail

Result<void> add_saved_download_commands(host::Host& app) {
  namespace detail = saved_download_commands_detail;
  const auto bridge = app.commands(download::knowledge_jobs_unusable);
  // The first registration that fails ends the function, so the commands after it are not added.
  if (auto added = bridge.add(
          detail::download_id_command(app, "get_downloaded_file", detail::is_downloaded));
      !added)
    return added;
  if (auto added = bridge.add(
          detail::download_id_command(app, "reveal_downloaded_file", detail::reveal_downloaded));
      !added)
    return added;
  return bridge.add({"reveal_in_folder",
                     {{"path", platform::ArgKind::string}},
                     [&app](const platform::Invocation& call, platform::Reply reply) {
                       if (!platform::is_main_front_end(*call.window))
                         return reply.reject(std::string(not_main_page_for_files));
                       const std::string path = call.args["path"];
                       if (auto shown = detail::reveal(app.desktop->shell, path); !shown)
                         return reply.reject(shown.error().text);
                       reply.resolve(nullptr);
                     }});
}

}  // namespace corvane::delivery
