/*
 * Resolves what the user typed as a policy source into something gaitd can load. The "none" value
 * passes through, an existing path is made absolute, and the rest is split as a repository
 * reference and fetched through patchd. The separate steps can also be used alone by a caller that
 * needs the whole manifest and not just the path.
 */
#include <gaitctl/commands/policy/policy_source.hpp>
#include <gaitctl/commands/shared/report_text.hpp>
#include <gaitctl/commands/shared/session.hpp>
#include <gaitd_params/none_value.hpp>

#include <fmt/format.h>

#include <sys/stat.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

namespace gaitctl::policy {

// Reads `repo[@revision][:file]`: "lab/walk@v2:walk.onnx" gives repo "lab/walk", revision "v2" and
// file "walk.onnx". The colon is split off first, so an "@" after it stays part of the file name.
// Parts that are not given keep their defaults.
RepoReference split_reference(std::string_view source) {
  RepoReference reference;
  if (const auto colon = source.find(':'); colon != std::string_view::npos) {
    reference.file = std::string(source.substr(colon + 1));
    source = source.substr(0, colon);
  }
  if (const auto at = source.find('@'); at != std::string_view::npos) {
    reference.revision = std::string(source.substr(at + 1));
    source = source.substr(0, at);
  }
  reference.repo = std::string(source);
  return reference;
}

// Has three outcomes: a resolved path, no value when `stat` fails and the text may be a reference,
// or an error when the path exists but cannot be resolved.
ToolResult<std::optional<std::string>> existing_path(std::string_view source) {
  const std::string text(source);
  struct stat metadata {};
  if (::stat(text.c_str(), &metadata) != 0) return std::nullopt;
  // `realpath` allocates the result when given a null buffer, so it must be released with `free`,
  // not `delete`.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(text.c_str(), nullptr),
                                                       &std::free);
  if (!resolved)
    return std::unexpected(ToolError{fmt::format("{}: {}", source, os_error(errno)), kUsage});
  return std::string(resolved.get());
}

ToolResult<rpc::PolicyFetchResult> fetch_policy(const std::filesystem::path& patchd_socket,
                                                const RepoReference& reference) {
  auto patchd = commands::open_session(commands::kPatchd, patchd_socket);
  if (!patchd) return std::unexpected(std::move(patchd.error()));
  return commands::call_as<rpc::PolicyFetchResult>(
      *patchd,
      rpc::Method::of<rpc::MethodId::policy_fetch>(
          {.repo = reference.repo, .revision = reference.revision, .file = reference.file}));
}

std::string fetched_lines(std::string_view name, const rpc::PolicyFetchResult& fetched) {
  std::string out = fmt::format("fetched {} from {} ({})\n", name, fetched.repo, fetched.origin);
  if (fetched.description) out += fmt::format("  \"{}\"\n", *fetched.description);
  return out;
}

ToolResult<std::string> resolve_source(std::string_view source, gaitd_params::SlotId slot,
                                       const std::filesystem::path& patchd_socket, bool json) {
  if (gaitd_params::is_none_value(source)) return std::string(source);
  auto local = existing_path(source);
  if (!local) return std::unexpected(std::move(local.error()));
  if (*local) return std::move(**local);
  auto fetched = fetch_policy(patchd_socket, split_reference(source));
  if (!fetched) return std::unexpected(std::move(fetched.error()));
  if (!json) {
    // The manifest's name is optional; the file name stands in for it.
    std::string out = fetched_lines(fetched->name.value_or(fetched->file), *fetched);
    if (fetched->origin == "community") {
      out += fmt::format(
          "  somebody else's policy — watch the robot, and `sudo gaitctl policy reset {}` puts it "
          "back\n",
          slot);
    }
    commands::print_out(out);
  }
  return std::move(fetched->path);
}

}  // namespace gaitctl::policy
