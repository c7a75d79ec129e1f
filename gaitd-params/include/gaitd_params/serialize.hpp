#pragma once
// Writing the parameter record as TOML: all thirteen sections under their
// first names, each section's keys in declared order, unset optional values
// left out, 32-bit reals written as the 64-bit real of the same value.
// Reading back what was written gives an equal record.
#include <records/node.hpp>

#include <string>

#include "gaitd_params/params.hpp"

namespace gaitd_params {

// The record as a TOML table (members in written order).
records::Node to_table(const Params& params);

// The record as TOML text, one [section] after another.
std::string to_toml(const Params& params);

}  // namespace gaitd_params
