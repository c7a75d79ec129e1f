// "deployment-runtime.json": head and body command ranges chosen for this
// robot after training, in place of those the contract declares.
#include "deployment_document.hpp"
#include "zorl_control/deployment/deployment_contract.hpp"

namespace zorl_control::deployment {

namespace {

// One pose in the "commands" object and the slice of the contract's range table it replaces:
// entries first to first + count - 1. padded is the contract's flag for a pose fed as zeros.
struct PoseRanges {
  std::string_view name;
  bool padded;
  std::size_t first;
  std::size_t count;
};

// Entries are written as they pass, so on failure the table may already hold some new ones;
// load_model_dir drops the whole contract in that case.
zorl::Result<void> replace_pose_ranges(const json::Value& commands, const PoseRanges& pose,
                                       std::array<CommandRange, COMMAND_RANGE_COUNT>& ranges) {
  // An absent pose is no error: the contract's own ranges stay.
  if (!document::has_member(commands, pose.name)) return {};
  // Padding is what the policy was trained on; no range can bring it back.
  if (pose.padded) return zorl::fail("runtime command ranges cannot override zero padding");
  const json::Array* pairs = commands.as_object().find(pose.name)->if_array();
  if (!pairs || pairs->size() != pose.count)
    return zorl::fail("runtime command dimension mismatch");
  for (std::size_t i = 0; i < pose.count; ++i) {
    const json::Array* pair = (*pairs)[i].if_array();
    if (!pair || pair->size() != 2) return zorl::fail("runtime command range mismatch");
    auto lo = finite_number((*pair)[0], "runtime lower limit");
    if (!lo) return std::unexpected(lo.error());
    auto hi = finite_number((*pair)[1], "runtime upper limit");
    if (!hi) return std::unexpected(hi.error());
    // Equal limits are accepted and pin the command to one value: [0.2, 0.2] passes, [0.3, 0.2]
    // does not.
    if (*lo > *hi) return zorl::fail("invalid runtime command range");
    // For the head pose, the pair at index 2 lands in RANGE_HEAD_POSE + 2.
    ranges[pose.first + i] = {*lo, *hi};
  }
  return {};
}

}  // namespace

// Schema and model digest are compared before any range is touched. The head pose goes first, and
// its failure returns before the body pose is looked at.
zorl::Result<void> DeploymentContract::apply_runtime_command_ranges(const json::Value& doc,
                                                                    std::string_view model_sha256) {
  if (!document::is_text(document::at(doc, {"schema"}), "quillet-runtime-commands/v1") ||
      !document::is_text(document::at(doc, {"model_sha256"}), model_sha256))
    return zorl::fail("runtime command ranges belong to another model");
  const json::Value& commands = document::at(doc, {"commands"});
  if (auto r = replace_pose_ranges(commands, {"head_pose", head_padding, RANGE_HEAD_POSE, 4},
                                   command_ranges);
      !r)
    return r;
  return replace_pose_ranges(commands, {"body_pose", body_padding, RANGE_BODY_POSE, 6},
                             command_ranges);
}

}  // namespace zorl_control::deployment
