#pragma once
// A small TOML writer for node trees: plain keys of a table first, in member
// order, then its sub-tables and arrays of tables under headers. Keys and
// values are written as the document editor writes them (toml_document.hpp).
#include <records/node.hpp>

#include <string>

namespace gaitd_params {

// `root` must be an object. Unsigned values above the TOML integer range are
// written as their digits, which a TOML reader refuses.
std::string toml_text(const records::Node& root);

}  // namespace gaitd_params
