#pragma once
// The values of catalogue keys as the configure editor shows them: what the
// file sets for a key, a value's shown text, and whether two values are the
// same value whatever their written forms.
//
// Pure functions over an editor's document; any thread that may read it.
#include <records/node.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "gaitd_params/edit.hpp"

namespace gaitd_params::edit {

// One TOML value: its reading, and its text as written (for a staged value,
// as the editor writes it).
struct TomlValue {
  records::Node node;
  std::string written;
};

// A staged value with the text the document editor gives it.
TomlValue staged_value(const records::Node& node);

// The plain value the file sets for "section.field", the section written as
// a table, dotted keys or an inline table. None for a missing key and for a
// key written as a table of its own or an array of tables.
std::optional<TomlValue> file_value(const Editor& editor, std::string_view key);

// Strings without quotes or escapes, integers in decimal, floats in their
// shortest decimal with no exponent and no point when whole ("1", "0.5"),
// booleans as "true"/"false", date-times, arrays and inline tables as
// written.
std::string value_text(const TomlValue& value);

// Numbers by their value (1 and 1.0 are the same), arrays and tables member
// by member, everything else as equal kinds with equal contents.
bool same_value(const records::Node& a, const records::Node& b);

}  // namespace gaitd_params::edit
