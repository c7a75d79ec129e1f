#pragma once
// The editor's incremental search: how well one key matches a query, its
// name before its section, value, default and help.
//
// Pure; any thread.
#include <gaitd_params/setting_rows.hpp>

#include <optional>
#include <string_view>

namespace gaitctl::configure {

// None when a word of the query is found nowhere; 0 for an empty query.
std::optional<int> match_score(const gaitd_params::edit::SettingRow& row, std::string_view query);

}  // namespace gaitctl::configure
