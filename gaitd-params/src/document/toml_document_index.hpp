#pragma once
// The statements of TOML text in text order, with their owners and extents.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gaitd_params/toml_document.hpp"

namespace gaitd_params::edit {

// Refuses what it cannot follow, and keys of more than 128 parts and arrays
// or inline tables nested more than 128 levels deep, with the place.
zorl::Result<std::vector<Statement>> index_statements(std::string_view text);

// The first key or nesting past those bounds, where the index finds it before
// any other fault: toml++ recurses once per level of the tree it builds, so
// such a text is refused before it reads it.
struct NestingFault {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;
};
std::optional<NestingFault> nesting_fault(std::string_view text);

}  // namespace gaitd_params::edit
