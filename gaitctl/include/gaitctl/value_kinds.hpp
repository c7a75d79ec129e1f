#pragma once
// The value kinds the tool's typed arguments are read with. Each reads the
// whole range of its type and nothing narrower (commands check "positive"
// and the like later); refusals carry the reasons operators know from the
// tool's other messages:
//
//   kind            value          accepts
//   u8_value        std::uint8_t   [+-]digits, 0..=255
//   i32_value       std::int32_t   [+-]digits, -2147483648..=2147483647
//   u32_value       std::uint32_t  [+-]digits, 0..=4294967295
//   u64_value       std::uint64_t  [+]digits
//   count_value     std::size_t    [+]digits
//   float_value     double         decimal with fraction and exponent, inf, infinity, nan
//   version_value   rpc::Version   a semantic version
//   shell_value     args::Shell    bash, elvish, fish, powershell, zsh
//
// The narrow integer kinds read a 64-bit integer first, so "-1" for a
// u8_value is "-1 is not in 0..=255", while a number past 64 bits is "number
// too large to fit in target type".
//
// Pure functions; any thread.
#include <args/value_parser.hpp>

namespace gaitctl::cli {

args::ValueParser u8_value();
args::ValueParser i32_value();
args::ValueParser u32_value();
args::ValueParser u64_value();
args::ValueParser count_value();
args::ValueParser float_value();
args::ValueParser version_value();
args::ValueParser shell_value();

}  // namespace gaitctl::cli
