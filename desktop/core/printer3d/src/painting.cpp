#include "corvane/printer3d/painting.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "corvane/descriptor.hpp"
#include "corvane/json_text.hpp"
#include "corvane/printer3d/task_store.hpp"

namespace corvane::printer3d {
namespace {

std::optional<const char*> asset_file(const std::optional<std::string>& kind) {
  if (!kind) return std::nullopt;
  if (*kind == "mesh") return "paint.stl";
  if (*kind == "model") return "model.glb";
  if (*kind == "source") return "paint-source.bin";
  if (*kind == "neighbors") return "paint-neighbors.bin";
  return std::nullopt;
}

// The whole file, judged again on the descriptor: it may have been replaced
// since its name was looked at.
Result<std::vector<std::uint8_t>> read_asset(const std::filesystem::path& path) {
  struct stat named {};
  if (::stat(path.c_str(), &named) != 0) return corvane::fail(asset_not_ready);
  if (!S_ISREG(named.st_mode) || std::uint64_t(named.st_size) > asset_limit)
    return corvane::fail(asset_too_large);
  const corvane::Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return corvane::fail(asset_unreadable);
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
      std::uint64_t(opened.st_size) > asset_limit)
    return corvane::fail(asset_unreadable);
  std::vector<std::uint8_t> bytes(std::size_t(opened.st_size));
  std::size_t have = 0;
  while (have < bytes.size()) {
    const ssize_t got = ::read(fd.get(), bytes.data() + have, bytes.size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    have += std::size_t(got);
  }
  // A file that shrank meanwhile is no whole file.
  if (have != bytes.size()) return corvane::fail(asset_unreadable);
  return bytes;
}

}  // namespace

Result<std::vector<std::uint8_t>> printer_asset(const PrintCall& call) {
  auto& state = *call.host.state;
  if (auto bound = require_bound_scope(state, call.caller, call.request.scope, true); !bound)
    return std::unexpected(bound.error());
  const auto file = asset_file(call.request.kind);
  if (!file) return corvane::fail(asset_kind_unknown);
  const auto folder = model_folder(call);
  if (!folder) return std::unexpected(folder.error());
  auto bytes = read_asset(*folder / *file);
  if (!bytes) return bytes;
  // The account may have changed while the file was read.
  if (auto bound = require_bound_scope(state, call.caller, call.request.scope, true); !bound)
    return std::unexpected(bound.error());
  return bytes;
}

Result<nlohmann::json> printer_painting(const PrintCall& call) {
  if (auto bound = require_bound_scope(*call.host.state, call.caller, call.request.scope, true);
      !bound)
    return std::unexpected(bound.error());
  const auto folder = model_folder(call);
  if (!folder) return std::unexpected(folder.error());
  return read_json_file(*folder / painting_file);
}

Result<nlohmann::json> printer_save_painting(const PrintCall& call) {
  const auto& scope = call.request.scope;
  auto& state = *call.host.state;
  if (auto bound = require_bound_scope(state, call.caller, scope, true); !bound)
    return std::unexpected(bound.error());
  const auto job = begin_local_job(call.host.state, job_key(scope));
  if (!job) return std::unexpected(job.error());
  const auto folder = model_folder(call);
  if (!folder) return std::unexpected(folder.error());
  const auto& painting = call.request.painting;
  if (!painting) return corvane::fail(painting_missing);
  const auto text = json_text(*painting);
  if (!text) return corvane::fail(painting_invalid);
  if (text->size() > painting_limit) return corvane::fail(painting_too_large);
  auto answer = run_mesh_helper(call.host.mesh_helper(), *folder,
                                {{"action", "painting"}, {"painting", *painting}});
  if (!answer) return answer;
  const auto revision = answer->is_object() ? answer->find("revision") : answer->end();
  if (auto written = write_status(
          *folder,
          {{"paintingRevision", revision != answer->end() ? *revision : nlohmann::json()}});
      !written)
    return std::unexpected(written.error());
  // The helper may have run long enough for the account to change.
  if (auto bound = require_bound_scope(state, call.caller, scope, true); !bound)
    return std::unexpected(bound.error());
  return answer;
}

}  // namespace corvane::printer3d
