#pragma once
// `configure --list`: the keys of the parameter file that differ from their
// defaults, as aligned text or one line of JSON for a support bundle.
//
// Main thread; reads the file, needs no terminal. Fails with the parameter
// library's text when the file cannot be read or parsed, before printing.
#include <filesystem>
#include <string>

#include <zorl/error.hpp>

namespace gaitctl::configure {

zorl::Result<void> list_keys(const std::filesystem::path& file, bool json);

}  // namespace gaitctl::configure
