#include "corvane/shell/file_dialog_commands.hpp"

namespace corvane::shell {
namespace {

using platform::ArgKind;
using platform::Invocation;
using platform::Reply;

platform::FileDialog dialog_of(const nlohmann::json& options, const std::string& owner) {
  platform::FileDialog dialog;
  dialog.owner_label = owner;
  if (!options.is_object()) return dialog;
  dialog.title = options.value("title", "");
  if (const auto path = options.find("defaultPath"); path != options.end() && path->is_string()) {
    const std::filesystem::path suggested = path->get<std::string>();
    if (suggested.has_filename() && !std::filesystem::is_directory(suggested)) {
      dialog.suggested_name = suggested.filename().string();
      dialog.folder = suggested.parent_path();
    } else {
      dialog.folder = suggested;
    }
  }
  if (const auto filters = options.find("filters"); filters != options.end() && filters->is_array())
    for (const auto& filter : *filters) {
      if (!filter.is_object()) continue;
      platform::FileFilter kept{filter.value("name", ""), {}};
      for (const auto& extension : filter.value("extensions", nlohmann::json::array()))
        if (extension.is_string()) kept.extensions.push_back(extension.get<std::string>());
      dialog.filters.push_back(std::move(kept));
    }
  return dialog;
}

platform::Command chooser(Application& app, bool save) {
  return {
      save ? "plugin:dialog|save" : "plugin:dialog|open",
      {{"options", ArgKind::object, false}},
      [&app, save](const Invocation& call, Reply reply) {
        const nlohmann::json options = call.args.value("options", nlohmann::json::object());
        if (!save && options.is_object() && options.value("directory", false))
          return reply.reject("choosing a folder is not available");
        if (!app.desktop) return reply.reject("the dialogs are not available yet");
        const bool multiple = !save && options.is_object() && options.value("multiple", false);
        app.spawn_blocking([&app, save, multiple, reply,
                            dialog = dialog_of(options, call.window ? call.window->label() : "")] {
          auto& dialogs = app.desktop->dialogs;
          const auto choice = save ? dialogs.save_file(dialog) : dialogs.open_file(dialog);
          if (!choice) return reply.reject(choice.error().text);
          if (!*choice) return reply.resolve(nlohmann::ordered_json());
          const std::string path = (*choice)->string();
          reply.resolve(multiple ? nlohmann::ordered_json::array({path})
                                 : nlohmann::ordered_json(path));
        });
      }};
}

}  // namespace

Result<void> add_file_dialog_commands(Application& app) {
  if (auto added = app.bridge->add(chooser(app, false)); !added) return added;
  return app.bridge->add(chooser(app, true));
}

}  // namespace corvane::shell
