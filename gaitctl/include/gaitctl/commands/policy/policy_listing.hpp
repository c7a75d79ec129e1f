#pragma once
// The text of `policy list`: the mode, what each slot runs and where its
// file came from, the overrides that would not load, and the skills when
// they are known.
//
// Pure functions; any thread.
#include <rpc/policy_results.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace gaitctl::policy {

// A model path with the installed set's folder or the fetched policies'
// folder taken off its front; any other path whole.
std::string short_policy_path(std::string_view path);

std::string render_list(const rpc::PoliciesResult& policies,
                        const std::optional<rpc::SkillsResult>& skills);

}  // namespace gaitctl::policy
