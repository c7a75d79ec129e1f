#include "corvane/printer3d/configure.hpp"

#include "corvane/printer3d/capabilities.hpp"
#include "corvane/printer3d/task_store.hpp"

namespace corvane::printer3d {
namespace {

// The chosen program's path text, or nothing when the dialog was dismissed.
Result<std::optional<std::string>> choose_slicer(const PrintCall& call) {
  auto* dialogs = call.host.dialogs();
  if (!dialogs) return corvane::fail(open_dialog_failed);
  platform::FileDialog dialog;
  dialog.title = slicer_dialog_title;
  dialog.filters = {{.name = "Anycubic Slicer Next", .extensions = {"exe"}}};
  dialog.owner_label = call.caller.label;
  const auto choice = dialogs->open_file(dialog);
  if (!choice)
    return corvane::fail(choice.error().kind == platform::FileDialogFailure::Kind::not_a_path
                             ? choose_local_program
                             : open_dialog_failed);
  if (!*choice) return std::nullopt;
  const auto& path = **choice;
  if (!is_slicer_program(path)) return corvane::fail(choose_slicer_program);
  auto text = path_text(path);
  if (text.contains(';')) return corvane::fail(slicer_path_semicolon);
  return text;
}

}  // namespace

Result<nlohmann::ordered_json> printer_configure(const PrintCall& call) {
  const auto& scope = call.request.scope;
  auto& state = *call.host.state;
  if (auto bound = require_bound_scope(state, call.caller, scope, false); !bound)
    return std::unexpected(bound.error());
  const auto chosen = choose_slicer(call);
  if (!chosen) return std::unexpected(chosen.error());
  if (*chosen) {
    // The account may have changed while the dialog was open.
    if (auto bound = require_bound_scope(state, call.caller, scope, false); !bound)
      return std::unexpected(bound.error());
    const auto root = data_folder(call.host);
    if (!root) return std::unexpected(root.error());
    if (auto written = write_json_atomic(*root / slicer_config_file, {{"slicer", **chosen}});
        !written)
      return std::unexpected(written.error());
  }
  return load_catalog(call.host);
}

}  // namespace corvane::printer3d
