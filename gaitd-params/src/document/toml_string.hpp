#pragma once
// The one way this library quotes TOML strings and keys, shared by the record
// writer and the document editor.
#include <string>
#include <string_view>

namespace gaitd_params {

// A basic string with every character that could end it or start a new line
// escaped, so that no text reaches past its own value.
std::string toml_basic_string(std::string_view text);

// True when `key` may be written without quotes.
bool is_bare_key(std::string_view key);

}  // namespace gaitd_params
