#pragma once
// TOML text as a records::Node tree, so that the parameter file is refused in
// the family's words and with the line and column of the fault.
#include <records/node.hpp>
#include <records/reader.hpp>

#include <string_view>

namespace gaitd_params {

// Members come in document order; every node carries its source position.
// Dates and times, which no key takes, become a one-member map that the
// record reader refuses and `is_datetime` recognises. A syntax error is a
// refusal carrying the TOML reader's description and position; so are "a
// dotted key of more than 128 parts", "arrays and inline tables nested deeper
// than 128 levels" and, for the tree as a whole, "tables and arrays nested
// deeper than 128 levels", each followed by " at line L column C".
records::Result<records::Node> parse_toml(std::string_view text);

bool is_datetime(const records::Node& node);

}  // namespace gaitd_params
