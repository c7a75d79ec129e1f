#include "corvane/printer3d/model_address.hpp"

#include <charconv>

#include "corvane/form_urlencoded.hpp"
#include "corvane/printer3d/box.hpp"

namespace corvane::printer3d {
namespace {

// The value of the query's one non-empty piece as written, before decoding.
std::string_view raw_value(std::string_view query) {
  while (!query.empty()) {
    const auto end = query.find('&');
    const auto piece = query.substr(0, end);
    if (!piece.empty()) {
      const auto equals = piece.find('=');
      return equals == std::string_view::npos ? std::string_view{} : piece.substr(equals + 1);
    }
    if (end == std::string_view::npos) break;
    query.remove_prefix(end + 1);
  }
  return {};
}

std::optional<std::uint64_t> decimal(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The version as decoded; form decoding makes a written "+" a space, which
// counts as the sign here, while an encoded space does not.
std::optional<std::uint64_t> version_of(std::string_view decoded, std::string_view raw) {
  if (decoded.starts_with('+') || (decoded.starts_with(' ') && raw.starts_with('+')))
    decoded.remove_prefix(1);
  if (decoded.empty() || decoded.front() < '0' || decoded.front() > '9') return std::nullopt;
  return decimal(decoded);
}

// Whether the object's member `name` is the non-negative integer `expected`.
bool member_is(const nlohmann::json& object, const char* name, std::uint64_t expected) {
  const auto it = object.find(name);
  if (it == object.end()) return false;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>() == expected;
  return it->is_number_integer() && it->get<std::int64_t>() >= 0 &&
         std::uint64_t(it->get<std::int64_t>()) == expected;
}

}  // namespace

Result<ModelAddress> check_model_url(const std::optional<std::string>& model_url,
                                     const Scope& scope, std::string_view relay_host) {
  if (!model_url) return corvane::fail(model_url_missing);
  const auto url = check_box_url(*model_url, relay_host);
  if (!url) return std::unexpected(url.error());
  const auto segments = path_segments(url->path);
  if (segments.size() != 9 || segments[5] != "tasks" || segments[6] != scope.jobId ||
      segments[7] != "files" || segments[8] != "model")
    return corvane::fail(model_url_other_task);
  const auto pairs = form::parse(url->query.value_or(""));
  if (pairs.size() != 1 || pairs[0].first != "v") return corvane::fail(model_url_versions);
  const auto version = version_of(pairs[0].second, raw_value(url->query.value_or("")));
  if (!version) return corvane::fail(model_url_version_invalid);
  return ModelAddress{.url = *model_url,
                      .task_url = url->origin() + "/p/" + std::string(segments[2]) +
                                  "/api/printer3d/tasks/" + scope.jobId,
                      .version = *version};
}

std::optional<nlohmann::json> find_version_entry(const nlohmann::json& task,
                                                 std::uint64_t version) {
  if (!task.is_object()) return std::nullopt;
  if (member_is(task, "version", version)) return task;
  const auto history = task.find("history");
  if (history == task.end() || !history->is_array()) return std::nullopt;
  for (const auto& entry : *history)
    if (entry.is_object() && member_is(entry, "version", version)) return entry;
  return std::nullopt;
}

Result<void> check_task_answer(const nlohmann::json& answer, const Scope& scope,
                               std::uint64_t version) {
  const auto task = answer.is_object() ? answer.find("task") : answer.end();
  if (!answer.is_object() || task == answer.end()) return corvane::fail(task_missing);
  if (auto owned = check_owner(*task, scope); !owned) return owned;
  const auto id = task->find("id");
  if (id == task->end() || !id->is_string() || id->get_ref<const std::string&>() != scope.jobId)
    return corvane::fail(task_other);
  const auto entry = find_version_entry(*task, version);
  if (!entry || !member_is(*entry, "modelVersion", scope.modelVersion))
    return corvane::fail(version_changed);
  return {};
}

}  // namespace corvane::printer3d
