#pragma once
// The statements of TOML text in text order, with their owners and extents.
#include <string_view>
#include <vector>

#include "gaitd_params/toml_document.hpp"

namespace gaitd_params::edit {

zorl::Result<std::vector<Statement>> index_statements(std::string_view text);

}  // namespace gaitd_params::edit
