/*
 * Loads the deployment contract that lies beside a model file and ties it to that exact model. The
 * manifest must carry the SHA-256 of the model's bytes and the same task as the contract before
 * the contract is even parsed. Two optional files in the same directory are then applied in turn,
 * first the command ranges and then the execution profile, both checked against the same digest. A
 * failure at any point returns an error and no contract.
 */
#include "zorl_control/deployment/deployment_model_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "deployment_document.hpp"
#include "json/reader.hpp"
#include "zorl_control/deployment/deployment_digest.hpp"

namespace zorl_control::deployment {

namespace {

constexpr std::string_view kNotThisModel = "model checksum or task differs from export manifest";

// Any stat failure counts as absence, not only a missing file, and the optional file is then
// skipped.
bool has_metadata(const std::filesystem::path& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

zorl::Error at_path(const std::filesystem::path& path, const zorl::Error& error) {
  return error.context(path.string());
}

// The empty path and a root have no directory; a bare file name has
// the empty one, the current directory.
std::optional<std::filesystem::path> model_directory(const std::filesystem::path& model_path) {
  if (model_path.empty() || (model_path.has_root_path() && model_path.relative_path().empty()))
    return std::nullopt;
  return model_path.parent_path();
}

}  // namespace

// Returns the bytes unchanged, NULs included; an empty file gives an empty string. The error holds
// only the system's text, and read_json_file adds the path to it.
zorl::Result<std::string> read_whole_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return zorl::fail(std::strerror(errno));
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      // A signal that interrupts the read is no failure; the same read is tried again.
      if (errno == EINTR) continue;
      // Saved first because close may overwrite errno.
      int error = errno;
      ::close(fd);
      return zorl::fail(std::strerror(error));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

zorl::Result<json::Value> read_json_file(const std::filesystem::path& path) {
  auto text = read_whole_file(path);
  if (!text) return std::unexpected(at_path(path, text.error()));
  auto value = json::parse(*text);
  if (!value) return std::unexpected(at_path(path, value.error()));
  return std::move(*value);
}

zorl::Result<DeploymentContract> load_model_dir(const std::filesystem::path& model_path) {
  auto dir = model_directory(model_path);
  if (!dir) return zorl::fail("model has no directory");

  // For a bare name such as policy.onnx the directory is empty, and joining gives plain
  // "deployment-contract.json", looked up in the current directory.
  const std::filesystem::path contract_path = *dir / "deployment-contract.json";
  auto contract_doc = read_json_file(contract_path);
  if (!contract_doc) return std::unexpected(contract_doc.error());
  auto manifest = read_json_file(*dir / "manifest.json");
  if (!manifest) return std::unexpected(manifest.error());

  auto model = read_whole_file(model_path);
  if (!model) return std::unexpected(model.error());
  // Taken from the bytes just read, and reused below for both optional files, so that neither can
  // be paired with a different model.
  const std::string digest = sha256_digest_text(*model);

  if (!document::is_text(document::at(*manifest, {"onnx_sha256"}), digest) ||
      document::at(*manifest, {"task"}) != document::at(*contract_doc, {"task"}))
    return zorl::fail(std::string(kNotThisModel));

  auto contract = DeploymentContract::parse(*contract_doc);
  if (!contract) return std::unexpected(at_path(contract_path, contract.error()));

  const std::filesystem::path runtime_path = *dir / "deployment-runtime.json";
  if (has_metadata(runtime_path)) {
    auto runtime = read_json_file(runtime_path);
    if (!runtime) return std::unexpected(runtime.error());
    if (auto r = contract->apply_runtime_command_ranges(*runtime, digest); !r)
      return std::unexpected(at_path(runtime_path, r.error()));
  }

  const std::filesystem::path execution_path = *dir / "deployment-execution.json";
  if (has_metadata(execution_path)) {
    auto bytes = read_whole_file(execution_path);
    if (!bytes) return std::unexpected(at_path(execution_path, bytes.error()));
    auto profile = RuntimeExecutionProfile::read(*bytes);
    if (!profile) return std::unexpected(at_path(execution_path, profile.error()));
    // Runs after the range step, so the check is given the contract with any runtime ranges
    // already in place.
    if (auto r = profile->check_uniform(*contract, digest); !r)
      return std::unexpected(at_path(execution_path, r.error()));
    contract->runtime_profile = std::move(*profile);
  }
  return contract;
}

}  // namespace zorl_control::deployment
