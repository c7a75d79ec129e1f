#pragma once
// `printer_configure`: the person points at the installed slicer in an open
// dialog; a usable choice replaces "config.json" of the printer3d data
// folder, and the capability record is answered either way (a dismissed
// dialog changes nothing). Blocks on the dialog; a worker thread, never the
// UI thread.

#include <nlohmann/json.hpp>

#include "corvane/error.hpp"
#include "corvane/printer3d/print_commands.hpp"

namespace corvane::printer3d {

inline constexpr const char* slicer_dialog_title = "选择已安装的 Anycubic Slicer Next";
inline constexpr const char* choose_local_program = "请选择本机程序文件";
inline constexpr const char* choose_slicer_program =
    "请选择 AnycubicSlicerNext.exe 或 AnycubicSlicerNext-console.exe";
inline constexpr const char* slicer_path_semicolon = "切片器安装路径不能包含分号";
inline constexpr const char* open_dialog_failed = "系统选择窗口已关闭";

Result<nlohmann::ordered_json> printer_configure(const PrintCall& call);

}  // namespace corvane::printer3d
