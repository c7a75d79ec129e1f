#pragma once
// Release versions as the update service names them: strict semantic
// versions (major.minor.patch, optional "-" pre-release and "+" build
// identifiers), read from a JSON string and written back canonically.
//
// `Version::parse` refuses anything that is not exactly such a version: a
// leading "v", white space, leading zeros in numbers or numeric pre-release
// identifiers, empty identifiers, characters outside [0-9A-Za-z-]. Its text
// names the fault and the part where it was found: "unexpected end of input
// while parsing patch version number", "unexpected character 'v' while parsing
// major version number", "invalid leading zero in minor version number",
// "empty identifier segment in pre-release identifier", "unexpected character
// '_' after pre-release identifier", "empty string, expected a semver version".
//
// Plain data; pure functions; any thread.
#include <json/value.hpp>
#include <records/reader.hpp>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace rpc {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    // the pre-release identifiers, dot-separated; empty: none
  std::string build;  // the build identifiers, dot-separated; empty: none

  static std::expected<Version, std::string> parse(std::string_view text);
  std::string to_string() const;

  bool operator==(const Version&) const = default;
};

json::Value to_value(const Version& version);

}  // namespace rpc

template <>
struct records::ValueReader<rpc::Version> {
  // A string that parses; other kinds: "invalid type: ..., expected semver version".
  static records::Outcome read(const records::Node& node, rpc::Version& out);
};
