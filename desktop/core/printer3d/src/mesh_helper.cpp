#include "corvane/printer3d/mesh_helper.hpp"

#include <array>
#include <cstdint>
#include <thread>

#include "corvane/hex.hpp"
#include "corvane/printer3d/task_store.hpp"
#include "corvane/random.hpp"

namespace corvane::printer3d {
namespace {

// Waits for the child to end within the limit, asking every poll.
Result<void> await_end(platform::Process& child, const HelperTiming& timing) {
  const auto start = std::chrono::steady_clock::now();
  while (true) {
    const auto ended = child.has_ended();
    if (!ended) return corvane::fail(helper_unqueryable);
    if (*ended) return {};
    if (std::chrono::steady_clock::now() - start > timing.limit) {
      (void)child.terminate();
      (void)child.wait();
      return corvane::fail(helper_overran);
    }
    std::this_thread::sleep_for(timing.poll);
  }
}

Result<nlohmann::json> outcome_of(const std::filesystem::path& result_file) {
  auto result = read_json_file(result_file);
  if (!result) return std::unexpected(result.error());
  if (result->is_object() && result->value("ok", nlohmann::json()) == true)
    return result->value("value", nlohmann::json());
  if (result->is_object())
    if (const auto error = result->find("error"); error != result->end() && error->is_string())
      return corvane::fail(error->get<std::string>());
  return corvane::fail(helper_failed);
}

Result<nlohmann::json> start_and_await(const MeshHelperHost& host, platform::ProcessSpec helper,
                                       const std::filesystem::path& request_file,
                                       const std::filesystem::path& result_file) {
  helper.args.insert(helper.args.end(),
                     {"--request", request_file.string(), "--result", result_file.string()});
  auto child = host.processes ? host.processes->start(helper) : corvane::fail("no processes");
  if (!child) return corvane::fail(helper_not_started);
  if (auto ended = await_end(**child, host.timing); !ended) return std::unexpected(ended.error());
  return outcome_of(result_file);
}

}  // namespace

Result<platform::ProcessSpec> find_mesh_helper(const Result<std::filesystem::path>& resource_dir) {
  if (!resource_dir) return corvane::fail(helper_folder_unknown);
  const auto folder = *resource_dir / "printer-worker";
  if (regular_file(folder / "corvane-printer-worker.exe"))
    return platform::ProcessSpec{.program = folder / "corvane-printer-worker.exe"};
  const auto script = folder / "app" / "worker.py";
  if (regular_file(folder / "python.exe") && regular_file(script))
    return platform::ProcessSpec{.program = folder / "python.exe",
                                 .args = {"-I", "-B", script.string()}};
  return corvane::fail(helper_missing);
}

Result<nlohmann::json> run_mesh_helper(const MeshHelperHost& host,
                                       const std::filesystem::path& folder,
                                       nlohmann::json request) {
  auto helper = find_mesh_helper(host.resource_dir ? host.resource_dir()
                                                   : corvane::fail(helper_folder_unknown));
  if (!helper) return std::unexpected(helper.error());
  request["folder"] = folder.string();
  std::array<std::uint8_t, 12> bytes{};
  if (auto drawn = random_bytes(bytes); !drawn) return std::unexpected(drawn.error());
  const auto token = lower_hex(bytes);
  const auto request_file = folder / ("request-" + token + ".json");
  const auto result_file = folder / ("result-" + token + ".json");
  if (auto written = write_json_atomic(request_file, request); !written)
    return std::unexpected(written.error());
  Result<nlohmann::json> outcome = corvane::fail(helper_thread_failed);
  try {
    outcome = start_and_await(host, std::move(*helper), request_file, result_file);
  } catch (const std::exception&) {
    // Whatever broke the wait, the exchange files still go.
  }
  std::error_code ignored;
  std::filesystem::remove(request_file, ignored);
  std::filesystem::remove(result_file, ignored);
  return outcome;
}

}  // namespace corvane::printer3d
