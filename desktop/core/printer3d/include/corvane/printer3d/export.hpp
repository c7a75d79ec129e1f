#pragma once
// `printer_export`: copies one output of the model version, named by its
// `id` in the status's `outputs`, to a place the person picks in a save
// dialog. Only a regular file inside the model folder is ever read; the
// chosen place may be replaced, but never with the output itself. Blocks on
// the dialog; a worker thread, never the UI thread.

#include <nlohmann/json.hpp>

#include "corvane/error.hpp"
#include "corvane/printer3d/print_commands.hpp"

namespace corvane::printer3d {

inline constexpr const char* export_output_missing = "请选择要导出的文件";
inline constexpr const char* output_foreign = "该产物不属于当前模型版本";
inline constexpr const char* output_name_invalid = "产物名称无效";
inline constexpr const char* output_missing = "本地打印产物不存在";
inline constexpr const char* model_dir_invalid = "本地目录无效";
inline constexpr const char* output_path_invalid = "本地打印产物路径无效";
inline constexpr const char* export_dialog_title = "保存 3D 打印文件";
inline constexpr const char* choose_local_place = "请选择本机保存位置";
inline constexpr const char* export_same_place = "所选位置与本地原件相同，请选择其他保存位置";
inline constexpr const char* export_not_copied = "保存打印文件失败，请检查目标磁盘空间";
inline constexpr const char* save_dialog_failed = "系统保存窗口已关闭";

// {saved, name}: saved false when the dialog was dismissed.
Result<nlohmann::ordered_json> printer_export(const PrintCall& call);

}  // namespace corvane::printer3d
