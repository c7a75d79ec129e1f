#pragma once
// The reports of the hub commands: what is installed against what the hub
// offers, the outcome of an install, and a search's hits; for the policy set
// and the zorl detector alike, which differ in a few words only.
//
// Pure functions; any thread.
#include <rpc/hub_records.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace gaitctl::hub {

enum class Release : unsigned char { policy_set, zorl_detector };

std::string check_text(Release release, const rpc::PolicyCheckResult& check);
std::string install_text(Release release, const rpc::PolicyInstallResult& install);
std::string search_text(std::string_view query, const rpc::PolicySearchResult& search);

// The lines printed under a hit's own line: its description quoted, then its
// preview; none, one or both, without line feeds.
std::vector<std::string> quoted_detail_lines(const rpc::PolicySearchHit& hit);

}  // namespace gaitctl::hub
