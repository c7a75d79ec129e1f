#include <gaitctl/commands/pad/quiet_child.hpp>

#include <string>
#include <vector>

#include "zorl/child_process.hpp"

namespace gaitctl {

bool run_quietly(std::initializer_list<std::string_view> argv) {
  // The caller may hold SIGINT and SIGTERM blocked while it pairs; the
  // child starts clean all the same.
  auto child = zorl::ChildProcess::spawn(std::vector<std::string>(argv.begin(), argv.end()));
  if (!child) return false;
  const auto status = child->wait();
  return status && status->success();
}

}  // namespace gaitctl
