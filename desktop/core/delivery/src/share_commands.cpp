/*
 * Builds two commands that fetch a local copy of a file named by url and then hand it on, to the
 * clipboard or to the desktop's opener. Both come from local_copy_command and differ in the
 * function they pass as hand. The window check runs in the handler; the fetch and the hand-over
 * run in one blocking task, which answers the page with the first failure or with the name and
 * whether the copy was reused.
 */
#include "corvane/delivery/share_commands.hpp"

#include <string>
#include <utility>

#include "corvane/delivery/local_copies.hpp"
#include "corvane/delivery/saved_download_commands.hpp"
#include "corvane/host/host.hpp"
#include "corvane/platform/desktop.hpp"
#include "corvane/platform/origin.hpp"

namespace corvane::delivery::share {
namespace share_commands_detail {

// What is done with the local copy once it is there.
using Hand = Result<void> (*)(platform::Desktop&, const std::filesystem::path&);

Result<void> put_on_clipboard(platform::Desktop& desktop, const std::filesystem::path& file) {
  if (auto written = desktop.clipboard.write_files({file}); !written)
    return corvane::fail("写入剪贴板失败：" + written.error().text);
  return {};
}

Result<void> open_with_desktop(platform::Desktop& desktop, const std::filesystem::path& file) {
  if (auto opened = desktop.shell.open_path(file); !opened)
    return corvane::fail("无法打开文件：" + opened.error().text);
  return {};
}

platform::Command local_copy_command(host::Host& app, std::string name, Hand hand) {
  return {std::move(name),
          {{"url", platform::ArgKind::string}, {"name", platform::ArgKind::string}},
          [&app, hand](const platform::Invocation& call, platform::Reply reply) {
            // The page's address belongs to the UI thread: read it here.
            if (!platform::is_main_front_end(*call.window))
              return reply.reject(std::string(not_main_page_for_files));
            // The task can outlive this call, so reply is moved in and both arguments are copied.
            // app is held by reference, so the host must outlive the task.
            app.spawn_blocking([&app, hand, reply = std::move(reply),
                                url = call.args.at("url").get<std::string>(),
                                name = call.args.at("name").get<std::string>()] {
              auto copy = local_copy(app, url, name);
              if (!copy) return reply.reject(std::move(copy.error().text));
              // Runs only with a copy in place; if it fails, the page gets this error although the
              // copy was made.
              if (auto handed = hand(*app.desktop, copy->file); !handed)
                return reply.reject(std::move(handed.error().text));
              // ordered_json keeps the insertion order, so name comes before reused in the text.
              nlohmann::ordered_json answer;
              answer["name"] = display_name(copy->file, name);
              answer["reused"] = copy->reused;
              reply.resolve(std::move(answer));
            });
          }};
}

}  // namespace share_commands_detail

platform::Command share_file_command(host::Host& app) {
  return share_commands_detail::local_copy_command(app, "share_file",
                                                   share_commands_detail::put_on_clipboard);
}

platform::Command open_external_file_command(host::Host& app) {
  return share_commands_detail::local_copy_command(app, "open_external_file",
                                                   share_commands_detail::open_with_desktop);
}

}  // namespace corvane::delivery::share
