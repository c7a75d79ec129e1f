/*
 * Registers the six commands that share, open, save and read files and open links. It stops at the
 * first one the registry refuses and returns that error; nothing here takes back those added
 * before it.
 */
#include "corvane/delivery/file_commands.hpp"

#include "corvane/delivery/download_commands.hpp"
#include "corvane/delivery/dropped_files.hpp"
#include "corvane/delivery/in_app_browser.hpp"
#include "corvane/delivery/save_text.hpp"
#include "corvane/delivery/share_commands.hpp"
#include "corvane/host/host.hpp"

namespace corvane::delivery {

Result<void> add_file_commands(host::Host& app) {
  // One object goes to both the dropped-file and the clipboard command, so the two work on shared
  // state.
  const auto delivered = std::make_shared<dropped::DeliveredFiles>();
  for (const auto& command :
       {share::share_file_command(app), share::open_external_file_command(app),
        save_text::save_text_file_command(app), dropped::read_dropped_file_command(app, delivered),
        dropped::read_clipboard_files_command(app, delivered), browser::open_link_command(app)})
    if (auto added = app.commands(download::knowledge_jobs_unusable).add(command); !added)
      return added;
  return {};
}

}  // namespace corvane::delivery
