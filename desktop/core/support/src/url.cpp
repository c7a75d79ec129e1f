#include "corvane/url.hpp"

#include "corvane/ascii.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

namespace corvane {
namespace {

bool ascii_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// Leading and trailing C0 controls and spaces go, tabs and newlines anywhere go.
std::string strip_input(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string out;
  for (const char c : text)
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  return out;
}

// Percent-encodes C0 controls, space, non-ASCII and the bytes `extra` names.
std::string percent_encode(std::string_view text, std::string_view extra) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c >= 0x7F || extra.find(ch) != std::string_view::npos) {
      out.push_back('%');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 15]);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

// The WHATWG path and query percent-encode sets.
std::string encode_path(std::string_view text) {
  return percent_encode(text, "\"#<>?`{}");
}
std::string encode_query(std::string_view text, bool special) {
  return percent_encode(text, special ? "\"#<>'" : "\"#<>");
}

bool single_dot(std::string_view s) {
  return s == "." || ascii::lower(s) == "%2e";
}
bool double_dot(std::string_view s) {
  const std::string l = ascii::lower(s);
  return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

std::string normalize_path(std::string_view raw, bool special) {
  std::vector<std::string> segments;
  std::string_view rest = raw.substr(1);  // after the leading "/"
  while (true) {
    std::size_t cut = rest.size();
    for (std::size_t i = 0; i < rest.size(); ++i)
      if (rest[i] == '/' || (special && rest[i] == '\\')) {
        cut = i;
        break;
      }
    const std::string_view segment = rest.substr(0, cut);
    const bool last = cut == rest.size();
    if (double_dot(segment)) {
      if (!segments.empty()) segments.pop_back();
      if (last) segments.emplace_back();
    } else if (single_dot(segment)) {
      if (last) segments.emplace_back();
    } else {
      segments.push_back(encode_path(segment));
    }
    if (last) break;
    rest.remove_prefix(cut + 1);
  }
  std::string path;
  for (const auto& segment : segments) path += "/" + segment;
  return path.empty() ? "/" : path;
}

Result<std::string> parse_ipv4(std::string_view host) {
  std::string out;
  int parts = 0;
  while (true) {
    const std::size_t dot = host.find('.');
    const std::string_view part = host.substr(0, dot);
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (part.empty() || ec != std::errc{} || end != part.data() + part.size() || value > 255 ||
        (part.size() > 1 && part[0] == '0'))
      return fail("invalid IPv4 address");
    out += (parts ? "." : "") + std::to_string(value);
    ++parts;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  if (parts != 4) return fail("invalid IPv4 address");
  return out;
}

Result<std::string> parse_special_host(std::string_view raw) {
  if (raw.empty()) return fail("empty host");
  if (raw.front() == '[') {
    if (raw.back() != ']' || raw.size() < 4) return fail("invalid IPv6 address");
    for (const char c : raw.substr(1, raw.size() - 2))
      if (!(ascii_digit(c) || (ascii::lower(c) >= 'a' && ascii::lower(c) <= 'f') || c == ':' ||
            c == '.'))
        return fail("invalid IPv6 address");
    return ascii::lower(raw);
  }
  std::string host = ascii::lower(raw);
  for (const char c : host) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) return fail("international domain names are not accepted");
    if (u <= 0x20 || u == 0x7F ||
        std::string_view("#%/:<>?@[\\]^|").find(c) != std::string_view::npos)
      return fail("invalid domain character");
  }
  if (host.ends_with('.')) host.pop_back();
  // WHATWG reads a host whose last label is numeric as an IPv4 address.
  const std::size_t last_dot = host.rfind('.');
  const std::string_view last_label = last_dot == std::string::npos
                                          ? std::string_view(host)
                                          : std::string_view(host).substr(last_dot + 1);
  if (!last_label.empty() &&
      (std::ranges::all_of(last_label, ascii_digit) || ascii::lower(last_label).starts_with("0x")))
    return parse_ipv4(host);
  if (host.empty()) return fail("empty host");
  return host;
}

}  // namespace

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool Url::special() const {
  return default_port(scheme).has_value() || scheme == "file";
}

std::optional<std::uint16_t> Url::port_or_default() const {
  return port ? port : default_port(scheme);
}

std::string Url::origin() const {
  if (!host) return {};
  std::string out = scheme + "://" + *host;
  if (port) out += ":" + std::to_string(*port);
  return out;
}

std::string Url::href() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || password) {
      out += username;
      if (password) out += ":" + *password;
      out += "@";
    }
    out += *host;
    if (port) out += ":" + std::to_string(*port);
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

Result<Url> parse_url(std::string_view text) {
  const std::string input = strip_input(text);
  std::string_view rest = input;
  const std::size_t colon = rest.find(':');
  if (colon == std::string_view::npos || colon == 0 || !ascii_alpha(rest[0]))
    return fail("relative URL without a base");
  for (const char c : rest.substr(0, colon))
    if (!(ascii_alpha(c) || ascii_digit(c) || c == '+' || c == '-' || c == '.'))
      return fail("relative URL without a base");
  Url url;
  url.scheme = ascii::lower(rest.substr(0, colon));
  rest.remove_prefix(colon + 1);
  const bool special = url.special();

  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = encode_query(rest.substr(hash + 1), false);
    rest = rest.substr(0, hash);
  }
  if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
    url.query = encode_query(rest.substr(question + 1), special);
    rest = rest.substr(0, question);
  }

  const auto slash = [&](char c) { return c == '/' || (special && c == '\\'); };
  std::size_t leading = 0;
  while (leading < rest.size() && slash(rest[leading])) ++leading;
  if (special || leading >= 2) {
    if (!special && leading > 2) leading = 2;
    rest.remove_prefix(leading);
    std::size_t authority_end = rest.size();
    for (std::size_t i = 0; i < rest.size(); ++i)
      if (slash(rest[i])) {
        authority_end = i;
        break;
      }
    std::string_view authority = rest.substr(0, authority_end);
    rest.remove_prefix(authority_end);
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
      const std::string_view userinfo = authority.substr(0, at);
      const std::size_t sep = userinfo.find(':');
      url.username = encode_path(userinfo.substr(0, sep));
      if (sep != std::string_view::npos) url.password = encode_path(userinfo.substr(sep + 1));
      if (url.password && url.password->empty()) url.password.reset();
      authority.remove_prefix(at + 1);
    }
    std::string_view host_text = authority;
    const std::size_t port_colon = authority.starts_with('[')
                                       ? authority.find(':', authority.find(']'))
                                       : authority.rfind(':');
    if (port_colon != std::string_view::npos) {
      host_text = authority.substr(0, port_colon);
      const std::string_view port_text = authority.substr(port_colon + 1);
      if (!port_text.empty()) {
        unsigned value = 0;
        const auto [end, ec] =
            std::from_chars(port_text.data(), port_text.data() + port_text.size(), value);
        if (ec != std::errc{} || end != port_text.data() + port_text.size() || value > 65535)
          return fail("invalid port number");
        if (default_port(url.scheme) != value) url.port = static_cast<std::uint16_t>(value);
      }
    }
    if (special) {
      auto host = parse_special_host(host_text);
      if (!host) return std::unexpected(host.error());
      url.host = std::move(*host);
    } else {
      for (const char c : host_text)
        if (static_cast<unsigned char>(c) <= 0x20 ||
            std::string_view("#/<>?@[\\]^|").find(c) != std::string_view::npos)
          return fail("invalid domain character");
      url.host = std::string(host_text);
    }
    url.path = rest.empty() ? (special ? "/" : "") : normalize_path(rest, special);
  } else if (!rest.empty() && rest.front() == '/') {
    url.path = normalize_path(rest, special);
  } else {
    url.path = encode_query(rest, false);
  }
  return url;
}

}  // namespace corvane
