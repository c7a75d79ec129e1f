#pragma once
// Reading the whole parameter record from a TOML node tree.
#include <records/node.hpp>
#include <records/reader.hpp>

#include "gaitd_params/params.hpp"

namespace gaitd_params {

// Strict: every record refuses keys it does not declare. Sections absent from
// the tree keep the defaults `Params` starts with.
records::Result<Params> read_params(const records::Node& root);

}  // namespace gaitd_params
