#include "corvane/url.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <memory>

#include "corvane/ascii.hpp"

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

// A host whose last label is numeric is an IPv4 address to browsers and to
// libcurl alike, but they widen short and octal forms differently: only four
// decimal numbers mean the same to both.
bool plain_ipv4(std::string_view host) {
  int parts = 0;
  while (true) {
    const std::size_t dot = host.find('.');
    const std::string_view part = host.substr(0, dot);
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (part.empty() || ec != std::errc{} || end != part.data() + part.size() || value > 255 ||
        (part.size() > 1 && part[0] == '0'))
      return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  return parts == 4;
}

// The host as written, before libcurl decodes or widens it.
Result<void> check_written_host(std::string_view host) {
  if (host.starts_with('[')) return {};
  for (const char c : host) {
    if (static_cast<unsigned char>(c) >= 0x80)
      return fail("international domain names are not accepted");
    if (c == '%') return fail("invalid domain character");
  }
  if (host.ends_with('.')) host.remove_suffix(1);
  const std::size_t last_dot = host.rfind('.');
  const std::string_view last_label =
      last_dot == std::string_view::npos ? host : host.substr(last_dot + 1);
  const bool numeric = !last_label.empty() && (std::ranges::all_of(last_label, ascii_digit) ||
                                               ascii::lower(last_label).starts_with("0x"));
  if (numeric && !plain_ipv4(host)) return fail("invalid IPv4 address");
  return {};
}

// The authority as libcurl delimits it (it ends at "/", "?" or "#"; a
// backslash is part of it), checked for what the two readings disagree on.
Result<void> check_written_authority(std::string_view authority, bool special) {
  if (authority.find('\\') != std::string_view::npos) return fail("invalid domain character");
  if (!special) return {};
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  const std::size_t port_colon =
      authority.starts_with('[') ? authority.find(':', authority.find(']')) : authority.rfind(':');
  return check_written_host(authority.substr(0, port_colon));
}

struct UrlHandle {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

std::optional<std::string> part(CURLU* handle, CURLUPart which) {
  char* text = nullptr;
  if (curl_url_get(handle, which, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string out(text);
  curl_free(text);
  return out;
}

Result<void> read_authority(std::string_view input, std::string_view after_slashes, Url& url) {
  const bool special = url.special();
  const std::size_t authority_end = after_slashes.find_first_of("/?#");
  if (auto checked = check_written_authority(after_slashes.substr(0, authority_end), special);
      !checked)
    return checked;

  const std::unique_ptr<CURLU, UrlHandle> handle(curl_url());
  if (!handle) return fail("cannot create an address handle");
  const std::string text(input);
  if (const CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, text.c_str(),
                                          CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE);
      code != CURLUE_OK)
    return fail(curl_url_strerror(code));
  if (part(handle.get(), CURLUPART_ZONEID)) return fail("invalid IPv6 address");

  url.host = ascii::lower(part(handle.get(), CURLUPART_HOST).value_or(""));
  if (url.host->empty() && url.scheme != "file") return fail("empty host");
  if (const auto port = part(handle.get(), CURLUPART_PORT)) {
    unsigned value = 0;
    std::from_chars(port->data(), port->data() + port->size(), value);
    if (default_port(url.scheme) != value) url.port = static_cast<std::uint16_t>(value);
  }
  url.username = part(handle.get(), CURLUPART_USER).value_or("");
  url.password = part(handle.get(), CURLUPART_PASSWORD);
  if (url.password && url.password->empty()) url.password.reset();
  // libcurl leaves quotes and angle brackets as written; escaped, the address
  // can be handed to a page or a window unchanged. Escapes already there stay.
  url.path = percent_encode(part(handle.get(), CURLUPART_PATH).value_or("/"), "\"<>`{}");
  // libcurl gives every address a path; other schemes keep an empty one as written.
  if (!special && url.path == "/" &&
      (authority_end == std::string_view::npos || after_slashes[authority_end] != '/'))
    url.path.clear();
  // libcurl forgets an empty "?" or "#"; they were written, so they are there.
  const std::size_t hash = input.find('#');
  const bool has_query = input.substr(0, hash).find('?') != std::string_view::npos;
  if (auto query = part(handle.get(), CURLUPART_QUERY); query || has_query)
    url.query = percent_encode(query.value_or(""), special ? "\"<>'" : "\"<>");
  if (auto fragment = part(handle.get(), CURLUPART_FRAGMENT); fragment || hash != input.npos)
    url.fragment = percent_encode(fragment.value_or(""), "\"<>");
  return {};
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

  std::size_t slashes = 0;
  while (slashes < rest.size() && rest[slashes] == '/') ++slashes;
  if (url.special() || slashes >= 2) {
    if (auto read = read_authority(input, rest.substr(slashes), url); !read)
      return std::unexpected(read.error());
    return url;
  }
  // No authority, so no host to disagree about: the rest is the path.
  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = percent_encode(rest.substr(hash + 1), "\"#<>");
    rest = rest.substr(0, hash);
  }
  if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
    url.query = percent_encode(rest.substr(question + 1), "\"#<>");
    rest = rest.substr(0, question);
  }
  url.path = percent_encode(rest, "\"#<>");
  return url;
}

}  // namespace corvane
