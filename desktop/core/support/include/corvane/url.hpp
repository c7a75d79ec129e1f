#pragma once
// Addresses as the HTTP client reads them: the host, port and userinfo come
// from libcurl's URL parser, the one the client fetches with, so a check made
// here and the request made later cannot disagree about where it goes.
// Scheme and host arrive lower-cased, the default port of a special scheme is
// dropped. Forms that browsers and libcurl read differently are refused rather
// than guessed at: a backslash in the authority, percent-escapes or non-ASCII
// in a host, IPv4 hosts not written as four decimal numbers, IPv6 zones,
// special schemes without a "/" after the colon. Addresses without an authority ("mailto:x")
// have no host and keep their text as the path. Pure functions; any thread.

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
  std::optional<std::string> host;      // absent for "mailto:x"-like addresses
  std::optional<std::uint16_t> port;    // only when written and not the scheme's default
  std::string path;                     // "/x" for hierarchical paths; opaque text otherwise
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"

  bool special() const;
  // "scheme://host[:port]" (empty for schemes without a host).
  std::string origin() const;
  std::string href() const;
};

// Parses an absolute address; the error text says what is wrong.
Result<Url> parse_url(std::string_view text);

// The default port of a special scheme ("https" 443, "http" 80, "wss" 443, "ws" 80, "ftp" 21).
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace corvane
