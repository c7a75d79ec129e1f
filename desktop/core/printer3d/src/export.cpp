#include "corvane/printer3d/export.hpp"

#include <algorithm>
#include <system_error>

#include "corvane/printer3d/task_store.hpp"

namespace corvane::printer3d {
namespace {

namespace fs = std::filesystem;

// The status's first output whose `id` is `id`.
std::optional<nlohmann::json> find_output(const nlohmann::json& status, const std::string& id) {
  const auto outputs = status.is_object() ? status.find("outputs") : status.end();
  if (outputs == status.end() || !outputs->is_array()) return std::nullopt;
  for (const auto& output : *outputs) {
    if (!output.is_object()) continue;
    const auto named = output.find("id");
    if (named != output.end() && named->is_string() && named->get_ref<const std::string&>() == id)
      return output;
  }
  return std::nullopt;
}

bool inside(const fs::path& path, const fs::path& folder) {
  const auto [in_folder, in_path] =
      std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return in_folder == folder.end();
}

// The output's file, resolved, when it is a regular file of the model folder.
Result<fs::path> output_source(const fs::path& folder, const std::string& id) {
  std::error_code error;
  const auto source = fs::canonical(folder / id, error);
  if (error) return corvane::fail(output_missing);
  const auto root = fs::canonical(folder, error);
  if (error) return corvane::fail(model_dir_invalid);
  if (!inside(source, root) || !regular_file(source)) return corvane::fail(output_path_invalid);
  return source;
}

bool same_file(const fs::path& chosen, const fs::path& source) {
  std::error_code error;
  const auto resolved = fs::canonical(chosen, error);
  return !error && resolved == source;
}

nlohmann::ordered_json export_result(bool saved, const std::string& name) {
  return {{"saved", saved}, {"name", name}};
}

}  // namespace

Result<nlohmann::ordered_json> printer_export(const PrintCall& call) {
  const auto& scope = call.request.scope;
  auto& state = *call.host.state;
  if (auto bound = require_bound_scope(state, call.caller, scope, true); !bound)
    return std::unexpected(bound.error());
  const auto folder = model_folder(call);
  if (!folder) return std::unexpected(folder.error());
  const auto& id = call.request.outputId;
  if (!id) return corvane::fail(export_output_missing);
  const auto output = find_output(read_status(*folder), *id);
  if (!output) return corvane::fail(output_foreign);
  const auto name = output->find("name");
  if (name == output->end() || !name->is_string()) return corvane::fail(output_name_invalid);
  const auto source = output_source(*folder, *id);
  if (!source) return std::unexpected(source.error());

  auto* dialogs = call.host.dialogs();
  if (!dialogs) return corvane::fail(save_dialog_failed);
  platform::FileDialog dialog;
  dialog.title = export_dialog_title;
  dialog.suggested_name = name->get<std::string>();
  dialog.owner_label = call.caller.label;
  const auto choice = dialogs->save_file(dialog);
  if (choice && !*choice) return export_result(false, dialog.suggested_name);
  // The account may have changed while the dialog was open.
  if (auto bound = require_bound_scope(state, call.caller, scope, true); !bound)
    return std::unexpected(bound.error());
  if (!choice)
    return corvane::fail(choice.error().kind == platform::FileDialogFailure::Kind::not_a_path
                             ? choose_local_place
                             : save_dialog_failed);
  const auto& target = **choice;
  if (same_file(target, *source)) return corvane::fail(export_same_place);
  std::error_code error;
  fs::copy_file(*source, target, fs::copy_options::overwrite_existing, error);
  if (error) return corvane::fail(export_not_copied);
  return export_result(true, dialog.suggested_name);
}

}  // namespace corvane::printer3d
