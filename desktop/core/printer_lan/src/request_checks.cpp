// The checks of a page's HTTP request to the printer, of an upload's
// parameters and of the printer's device key.

#include <locale.h>
#include <wctype.h>

#include <algorithm>

#include "corvane/ascii.hpp"
#include "corvane/printer_lan/print_file.hpp"
#include "corvane/printer_lan/validation.hpp"
#include "corvane/utf8.hpp"

namespace corvane::printer_lan {
namespace {

const nlohmann::json* member(const nlohmann::json& request, std::string_view key) {
  if (!request.is_object()) return nullptr;
  const auto it = request.find(key);
  return it == request.end() ? nullptr : &*it;
}

bool path_ok(std::string_view path) {
  return !path.empty() && path.size() <= 4096 && path.front() == '/' &&
         std::ranges::none_of(path, [](char c) {
           const auto byte = static_cast<unsigned char>(c);
           return byte <= 0x20 || byte == 0x7F || c == '#' || c == '\\';
         });
}

// The code points of well-formed UTF-8.
std::vector<char32_t> code_points(std::string_view bytes) {
  std::vector<char32_t> points;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t point = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k)
      point = (point << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
    points.push_back(point);
    i += static_cast<std::size_t>(length);
  }
  return points;
}

// Letters and digits of any script, as the system's Unicode tables class them.
bool letter_or_digit(char32_t point) {
  static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  if (point < 0x80)
    return (point >= '0' && point <= '9') || (point >= 'a' && point <= 'z') ||
           (point >= 'A' && point <= 'Z');
  return unicode != locale_t{} && iswalnum_l(static_cast<wint_t>(point), unicode);
}

bool file_name_ok(std::string_view name) {
  static constexpr std::string_view extension = ".gcode";
  if (!utf8::valid(name) || name.size() > 120 || !name.ends_with(extension)) return false;
  const auto stem = name.substr(0, name.size() - extension.size());
  if (stem.empty()) return false;
  return std::ranges::all_of(code_points(stem), [](char32_t point) {
    return point == '-' || point == '_' || letter_or_digit(point);
  });
}

bool md5_matches(std::string_view given, std::string_view file_md5) {
  return given.size() == 32 && file_md5.size() == 32 &&
         std::ranges::all_of(given, [](char c) { return c > 0x20 && c < 0x7F; }) &&
         ascii::lower(given) == ascii::lower(file_md5);
}

bool blank(std::string_view text) {
  return std::ranges::all_of(
      text, [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; });
}

Result<void> check_cc2_upload(const nlohmann::json& request, const PrintFile& file,
                              const HeaderSet& headers) {
  const auto* chunked = member(request, "chunked");
  const auto* method = member(request, "method");
  const auto* port = member(request, "port");
  const auto* path = member(request, "path");
  const bool shape = chunked && *chunked == true && method && *method == "PUT" && port &&
                     whole_number(*port) == 80u && path && *path == "/upload";
  const bool ranges = std::ranges::any_of(
      std::initializer_list<std::string_view>{"offset", "length", "prefix", "suffix",
                                              "prefixBase64", "suffixBase64"},
      [&](std::string_view key) { return member(request, key) != nullptr; });
  if (!shape || ranges) return fail(bad_chunked_upload);
  if (file.size < 1 || file.size > largest_print_file) return fail(bad_chunked_upload);

  const auto* given = member(request, "headers");
  const bool four_known = headers.size() == 4 && given && given->is_object() &&
                          given->size() == 4 && std::ranges::all_of(headers, [](const auto& h) {
                            return h.first == "content-type" || h.first == "x-file-name" ||
                                   h.first == "x-file-md5" || h.first == "x-token";
                          });
  if (!four_known || headers.at("content-type") != "application/octet-stream")
    return fail(bad_header);
  if (!md5_matches(headers.at("x-file-md5"), file.md5)) return fail(file_md5_differs);
  if (!file_name_ok(headers.at("x-file-name"))) return fail(bad_file_name);
  if (blank(headers.at("x-token"))) return fail(bad_printer_token);
  return {};
}

}  // namespace

Result<Url> build_request_url(const Ipv4Address& printer, PrinterProtocol protocol,
                              const nlohmann::json& request) {
  const auto* given_port = member(request, "port");
  const auto port = given_port ? whole_number(*given_port) : std::nullopt;
  const bool allowed =
      port && (*port == 80 || (protocol == PrinterProtocol::anycubic && *port == 18910));
  if (!allowed) return fail(bad_http_port);
  const auto path = require_str(request, "path");
  if (!path) return std::unexpected(path.error());
  if (!path_ok(*path)) return fail(bad_path);
  const std::string host = dotted(printer);
  auto url = parse_url("http://" + host + ":" + std::to_string(*port) + std::string(*path));
  if (!url) return fail(bad_path);
  if (url->host != host || url->port.value_or(80) != *port) return fail(bad_target);
  return std::move(*url);
}

Result<void> check_readonly_request(bool cc2, const nlohmann::json& request,
                                    std::size_t body_length) {
  if (!cc2) return {};
  const auto path = require_str(request, "path");
  if (!path) return std::unexpected(path.error());
  const auto* method = member(request, "method");
  if (!method || *method != "GET" || path->substr(0, path->find('?')) != "/system/info" ||
      body_length != 0)
    return fail(read_only_printer);
  return {};
}

Result<bool> validate_http_request(bool cc2, const nlohmann::json& request, const PrintFile& file,
                                   const HeaderSet& headers) {
  if (!cc2) {
    for (std::string_view key : {"offset", "length", "chunked"})
      if (member(request, key)) return fail(no_chunk_parameters);
    return false;
  }
  if (auto checked = check_cc2_upload(request, file, headers); !checked)
    return std::unexpected(checked.error());
  return true;
}

Result<std::string> require_device_key(PrinterSession& session, const nlohmann::json& request,
                                       std::string_view action) {
  const auto key = require_str(request, "deviceKey");
  if (!key) return std::unexpected(key.error());
  if (!safe_identifier(*key) || session.protocol() != PrinterProtocol::elegoo_cc2)
    return fail(printer_unconfirmed);
  if (action != "accessCodeDelete") {
    const auto confirmed = session.confirmed_serial.with(
        [&](const std::optional<std::string>& serial) { return serial == *key; });
    if (!confirmed.value_or(false)) return fail(printer_unconfirmed);
  }
  return std::string(*key);
}

}  // namespace corvane::printer_lan
