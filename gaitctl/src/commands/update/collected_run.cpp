#include <gaitctl/commands/update/collected_run.hpp>

#include <limits>

#include "zorl/child_process.hpp"

namespace gaitctl {

std::expected<CollectedRun, int> run_collected(const std::vector<std::string>& arguments) {
  auto child = zorl::ChildProcess::spawn(
      arguments, {.output = zorl::ChildStream::pipe, .errors = zorl::ChildStream::pipe});
  if (!child) return std::unexpected(child.error().value());
  CollectedRun run;
  auto collected = zorl::collect(*child, std::numeric_limits<std::size_t>::max());
  // A failed read or wait leaves the verdict unknown: not a success.
  if (!collected) return run;
  run.succeeded = collected->status.success();
  run.output = std::move(collected->output);
  run.errors = std::move(collected->errors);
  return run;
}

}  // namespace gaitctl
