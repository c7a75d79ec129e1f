#include "corvane/delivery/file_commands.hpp"

#include "corvane/delivery/dropped_files.hpp"
#include "corvane/delivery/in_app_browser.hpp"
#include "corvane/delivery/save_text.hpp"
#include "corvane/delivery/share_commands.hpp"
#include "corvane/shell/startup.hpp"

namespace corvane::delivery {

Result<void> add_file_commands(shell::Application& app) {
  const auto delivered = std::make_shared<dropped::DeliveredFiles>();
  for (const auto& command :
       {share::share_file_command(app), share::open_external_file_command(app),
        save_text::save_text_file_command(app), dropped::read_dropped_file_command(app, delivered),
        dropped::read_clipboard_files_command(app, delivered), browser::open_link_command(app)})
    if (auto added = app.bridge->add(command); !added) return added;
  return {};
}

}  // namespace corvane::delivery
