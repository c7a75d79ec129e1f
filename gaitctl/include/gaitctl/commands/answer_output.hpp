#pragma once
// How the one-shot commands print a daemon's answer in their `--json` form:
// the result as one compact JSON line on standard output, object members in
// name order, as the reply carried them.
//
// Main thread of the command; writes to stdout.
#include <json/value.hpp>

namespace gaitctl::commands {

void print_json_line(const json::Value& result);

}  // namespace gaitctl::commands
