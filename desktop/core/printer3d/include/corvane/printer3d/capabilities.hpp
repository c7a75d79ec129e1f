#pragma once
// The capability probe: `printer_capabilities` has the print box confirm
// that it belongs to the page's account and device before that pair is
// bound, and answers, as `printer_configure` does, the capability record:
// whether the mesh helper and the slicer are installed, and the slicer's
// printer presets as the mesh helper reads them. Blocking (the box, the
// helper); any thread but the UI thread.

#include <nlohmann/json.hpp>

#include "corvane/error.hpp"
#include "corvane/printer3d/print_commands.hpp"

namespace corvane::printer3d {

inline constexpr const char* status_url_invalid = "盒子状态地址无效";
inline constexpr const char* probe_overtaken = "账号或设备已变化，请重新打开 3D 打印页面";
inline constexpr const char* helper_not_installed = "缺少本地网格助手，请使用 Windows 完整构建脚本";
inline constexpr const char* slicer_not_installed =
    "请安装 Anycubic Slicer Next，或选择已安装的程序";
inline constexpr const char* catalog_deferred = "模型处理中，切片预设稍后可重新检测";

inline constexpr std::string_view catalog_file = "catalog.json";

// {workerReady, slicerReady, slicerPath, printers, message}. With helper
// and slicer installed, the helper's "catalog" is run in the data folder
// under the job "configuration"; while another job runs, the cached
// "catalog.json" there answers instead. Catalogue problems are told in
// `message`; fails only when the data folder is unknown.
Result<nlohmann::ordered_json> load_catalog(const PrintHost& host);

// With `verificationUrl`: the binding is dropped, the box's status asked
// for, and the scope bound when the box names it and no later probe, sign-in
// or sign-out came in between (`probe_overtaken` otherwise). Without it, an
// earlier probe's binding must hold. Then the record, checked against the
// binding once more.
Result<nlohmann::ordered_json> printer_capabilities(const PrintCall& call);

}  // namespace corvane::printer3d
