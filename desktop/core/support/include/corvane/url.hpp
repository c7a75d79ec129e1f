#pragma once
// The part of the WHATWG URL standard the program relies on when it checks an
// address: scheme and host arrive lower-cased (host of special schemes), the
// default port of a special scheme is dropped, "." and ".." path segments are
// resolved. Hosts are ASCII only (no IDNA) and IPv4 hosts must be written as
// four decimal numbers; other forms are refused rather than guessed at.
// Pure functions; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/error.hpp"

namespace corvane {

struct Url {
  std::string scheme;    // lower case, without ":"
  std::string username;  // as written (percent-escapes kept)
  std::optional<std::string> password;
  std::optional<std::string> host;  // absent for "mailto:x"-like addresses
  std::optional<std::uint16_t> port;  // only when written and not the scheme's default
  std::string path;                   // "/x" for hierarchical paths; opaque text otherwise
  std::optional<std::string> query;   // without "?"
  std::optional<std::string> fragment;  // without "#"

  bool special() const;
  std::optional<std::uint16_t> port_or_default() const;
  // "scheme://host[:port]" (empty for schemes without a host).
  std::string origin() const;
  std::string href() const;
};

// Parses an absolute address; the error text says what is wrong.
Result<Url> parse_url(std::string_view text);

// The default port of a special scheme ("https" 443, "http" 80, "wss" 443, "ws" 80, "ftp" 21).
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace corvane
