#pragma once
// The model address the page hands to `printer_prepare`, and the box's task
// record it is checked against: the address must be the scope's task on a
// box, with exactly one version in its query, and the box must list that
// version with the scope's model version. Pure functions, any thread.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/error.hpp"
#include "corvane/printer3d/request.hpp"

namespace corvane::printer3d {

inline constexpr const char* model_url_missing = "缺少盒子模型地址";
inline constexpr const char* model_url_other_task = "模型地址与当前任务不一致";
inline constexpr const char* model_url_versions = "模型下载必须指定唯一版本";
inline constexpr const char* model_url_version_invalid = "模型版本无效";
inline constexpr const char* task_missing = "盒子未返回任务信息";
inline constexpr const char* task_other = "盒子任务不一致";
inline constexpr const char* version_changed = "模型版本已变化，请重新打开任务";

struct ModelAddress {
  std::string url;       // as the page gave it
  std::string task_url;  // the task's record on the same box, without a query
  std::uint64_t version = 0;
};

// Checks `model_url` as a box address (see `check_box_url`) of the path
// "/p/<box>/api/printer3d/tasks/<jobId>/files/model" whose query is the one
// pair "v=<unsigned 64-bit decimal>". A leading "+" in the version counts,
// written as "+" or as "%2B". Fails with `model_url_missing`, the box
// address's texts, `model_url_other_task`, `model_url_versions` or
// `model_url_version_invalid`.
Result<ModelAddress> check_model_url(const std::optional<std::string>& model_url,
                                     const Scope& scope, std::string_view relay_host);

// The object of a task record that describes `version`: the task itself
// when its `version` is that, else the first object of `history` whose
// `version` is. Only non-negative integers match.
std::optional<nlohmann::json> find_version_entry(const nlohmann::json& task, std::uint64_t version);

// The box's answer holds a `task` owned by the scope's account and device,
// whose `id` is the scope's job and whose entry for `version` names the
// scope's model version. Fails with `task_missing`, `box_answer_foreign`,
// `task_other` or `version_changed`.
Result<void> check_task_answer(const nlohmann::json& answer, const Scope& scope,
                               std::uint64_t version);

}  // namespace corvane::printer3d
