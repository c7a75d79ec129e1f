#include "corvane/printer_lan/validation.hpp"

#include <algorithm>

#include "corvane/ascii.hpp"
#include "corvane/base64.hpp"

namespace corvane::printer_lan {
namespace {

bool digit(char c) {
  return c >= '0' && c <= '9';
}

// RFC 9110 token characters.
bool token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || digit(c) ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool header_value_ok(std::string_view value) {
  return std::ranges::none_of(value, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t') || byte == 0x7F;
  });
}

bool reserved_header(std::string_view lower_name) {
  for (std::string_view reserved :
       {"host", "connection", "content-length", "transfer-encoding", "proxy-connection"})
    if (lower_name == reserved) return true;
  return false;
}

// One part of a dotted quad: 1 to 3 digits, no leading zero, at most 255.
std::optional<std::uint8_t> octet(std::string_view part) {
  if (part.empty() || part.size() > 3 || !std::ranges::all_of(part, digit)) return std::nullopt;
  if (part.size() > 1 && part.front() == '0') return std::nullopt;
  int value = 0;
  for (char c : part) value = value * 10 + (c - '0');
  if (value > 255) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

std::optional<Ipv4Address> dotted_quad(std::string_view text) {
  if (text.size() > 15) return std::nullopt;
  Ipv4Address address{};
  std::size_t parts = 0;
  while (true) {
    const std::size_t dot = text.find('.');
    const auto part = octet(text.substr(0, dot));
    if (!part || parts == address.size()) return std::nullopt;
    address[parts++] = *part;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  if (parts != address.size()) return std::nullopt;
  return address;
}

}  // namespace

Result<std::string_view> require_str(const nlohmann::json& request, std::string_view key) {
  if (!request.is_object()) return fail(bad_parameters);
  const auto it = request.find(key);
  if (it == request.end() || !it->is_string()) return fail(bad_parameters);
  return std::string_view(it->get_ref<const std::string&>());
}

std::optional<std::uint64_t> whole_number(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

Result<PrinterProtocol> parse_protocol(const nlohmann::json& request) {
  if (!request.is_object()) return PrinterProtocol::anycubic;
  const auto it = request.find("protocol");
  if (it == request.end()) return PrinterProtocol::anycubic;
  if (*it == "anycubic") return PrinterProtocol::anycubic;
  if (*it == "elegoo-cc2") return PrinterProtocol::elegoo_cc2;
  return fail(bad_protocol);
}

Result<Ipv4Address> require_private_ipv4(std::string_view text) {
  const auto address = dotted_quad(text);
  if (!address) return fail(bad_address);
  const std::uint8_t a = (*address)[0], b = (*address)[1];
  if (a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168)) return *address;
  return fail(bad_address);
}

Result<std::vector<std::uint8_t>> decode_body(const nlohmann::json* value, std::size_t limit) {
  if (!value) return std::vector<std::uint8_t>{};
  if (!value->is_string()) return fail(bad_body);
  const auto& text = value->get_ref<const std::string&>();
  if (text.size() > 4 * ((limit + 2) / 3)) return fail(body_too_long);
  auto bytes = base64::decode_strict(text);
  if (!bytes) return fail(bad_body_encoding);
  if (bytes->size() > limit) return fail(body_too_long);
  return std::move(*bytes);
}

std::string_view method_name(HttpMethod method) {
  switch (method) {
    case HttpMethod::get:
      return "GET";
    case HttpMethod::post:
      return "POST";
    case HttpMethod::put:
      return "PUT";
  }
  return "GET";
}

Result<HttpMethod> parse_method(const nlohmann::json& request) {
  const auto method = require_str(request, "method");
  if (!method) return std::unexpected(method.error());
  for (const auto known : {HttpMethod::get, HttpMethod::post, HttpMethod::put})
    if (*method == method_name(known)) return known;
  return fail(bad_method);
}

Result<HeaderSet> parse_headers(const nlohmann::json* value) {
  if (!value) return HeaderSet{};
  if (!value->is_object()) return fail(bad_header);
  if (value->size() > 32) return fail(too_many_headers);
  HeaderSet headers;
  std::size_t total = 0;
  // The object keeps its members sorted by name in byte order.
  for (const auto& [name, member] : value->items()) {
    if (!member.is_string()) return fail(bad_header);
    const auto& text = member.get_ref<const std::string&>();
    total += name.size() + text.size();
    if (total > 8192) return fail(bad_header);
    const std::string lower = ascii::lower(name);
    if (reserved_header(lower)) return fail(bad_header);
    if (name.empty() || !std::ranges::all_of(name, token_char) || !header_value_ok(text))
      return fail(bad_header);
    headers[lower] = text;
  }
  return headers;
}

Result<std::unique_ptr<http::Client>> http_client(std::chrono::milliseconds total,
                                                  const http::NetworkSeam& seam,
                                                  std::chrono::milliseconds connect) {
  http::Settings settings;
  settings.connect_timeout = connect;
  settings.read_timeout = total;
  settings.total_timeout = total;
  settings.environment_proxy = false;
  settings.seam = seam;
  auto client = std::make_unique<http::Client>(std::move(settings));
  if (!client->usable()) return fail(http_unavailable);
  return client;
}

}  // namespace corvane::printer_lan
