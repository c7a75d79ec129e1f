#pragma once
// What the page's colouring editor needs of a prepared model version: the
// bytes of one prepared mesh file (`printer_asset`), the stored painting
// (`printer_painting`), and storing a new painting through the mesh helper,
// whose revision is then recorded in the model's status
// (`printer_save_painting`). Blocking (files, the helper); any thread but
// the UI thread.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

#include "corvane/error.hpp"
#include "corvane/printer3d/print_commands.hpp"

namespace corvane::printer3d {

inline constexpr const char* asset_kind_unknown = "未知的本地模型文件";
inline constexpr const char* asset_not_ready = "该模型文件尚未就绪";
inline constexpr const char* asset_too_large = "模型文件超过本地预览上限";
inline constexpr const char* asset_unreadable = "无法读取模型文件";
inline constexpr const char* painting_missing = "缺少上色数据";
inline constexpr const char* painting_invalid = "上色数据格式无效";
inline constexpr const char* painting_too_large = "上色数据过大";

// The largest asset served; one of exactly this size is.
inline constexpr std::uint64_t asset_limit = 209'715'200;
// The longest compact painting sent to the helper; one of exactly this length is.
inline constexpr std::size_t painting_limit = 4 * 1024 * 1024;

inline constexpr std::string_view painting_file = "painting.json";

// `kind` "mesh", "model", "source" or "neighbors" (exactly) names
// "paint.stl", "model.glb", "paint-source.bin" or "paint-neighbors.bin" of
// the model folder; its whole content is answered when it is a regular file
// of at most `asset_limit` bytes and the binding still holds once it is read.
Result<std::vector<std::uint8_t>> printer_asset(const PrintCall& call);

// "painting.json" of the model folder as it stands, with the texts of
// `read_json_file`.
Result<nlohmann::json> printer_painting(const PrintCall& call);

// Under the model's local job: the helper's "painting" stores `painting`,
// its answer's `revision` (null without one) becomes `paintingRevision` in
// the status, and the answer is given back unchanged once the binding is
// found to hold still. A failed run changes no revision.
Result<nlohmann::json> printer_save_painting(const PrintCall& call);

}  // namespace corvane::printer3d
