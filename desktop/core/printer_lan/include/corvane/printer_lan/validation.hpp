#pragma once
// The checks that every value from the page passes before the bridge opens
// a socket, sends a byte or touches the credential store. Each takes the
// request object (or one value of it) and gives the accepted, normalised
// value or a failure carrying the one text the page is shown. They log
// nothing and change nothing. Pure, any thread, except the two that read a
// session (said there).

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/error.hpp"
#include "corvane/http_client.hpp"
#include "corvane/identifier.hpp"
#include "corvane/printer_lan/session.hpp"
#include "corvane/url.hpp"

namespace corvane::printer_lan {

inline constexpr const char* bad_parameters = "打印传输参数无效";
inline constexpr const char* bad_protocol = "打印机传输协议无效";
inline constexpr const char* bad_address = "请填写打印机的私有局域网 IPv4 地址";
inline constexpr const char* bad_body = "打印传输内容无效";
inline constexpr const char* body_too_long = "打印传输内容超过限制";
inline constexpr const char* bad_body_encoding = "打印传输内容编码无效";
inline constexpr const char* bad_method = "打印请求方法无效";
inline constexpr const char* too_many_headers = "打印请求头过多";
inline constexpr const char* bad_header = "打印请求头无效";
inline constexpr const char* bad_http_port = "打印机 HTTP 端口无效";
inline constexpr const char* bad_path = "打印机请求路径无效";
inline constexpr const char* bad_target = "打印机请求地址无效";
inline constexpr const char* read_only_printer = "当前打印机仅支持只读信息查询";
inline constexpr const char* no_chunk_parameters = "当前打印机不支持分块上传参数";
inline constexpr const char* bad_chunked_upload = "打印文件分块上传参数无效";
inline constexpr const char* file_md5_differs = "打印文件完整校验信息不一致";
inline constexpr const char* bad_file_name = "打印文件名称无效";
inline constexpr const char* bad_printer_token = "打印机认证信息无效";
inline constexpr const char* printer_unconfirmed = "打印机身份尚未确认，请重新连接并核对设备";
inline constexpr const char* http_unavailable = "打印传输服务暂不可用";

// The largest body of a page's HTTP request.
inline constexpr std::size_t http_body_limit = 1'048'576;

// The member `key` as a string ("打印传输参数无效" when the request is no
// object, or the member is missing or no string). Borrowed from `request`.
Result<std::string_view> require_str(const nlohmann::json& request, std::string_view key);

// A JSON integer that is not negative (no fraction, not even ".0").
std::optional<std::uint64_t> whole_number(const nlohmann::json& value);

// `protocol`: absent means `anycubic`; else exactly "anycubic" or "elegoo-cc2".
Result<PrinterProtocol> parse_protocol(const nlohmann::json& request);

// A strict dotted quad (four decimal parts of 0 to 255, no leading zeros,
// nothing else) in 10.0.0.0/8, 172.16.0.0/12 or 192.168.0.0/16.
Result<Ipv4Address> require_private_ipv4(std::string_view text);

// Canonical standard base64 of at most `limit` bytes; an absent value (null
// pointer) is no bytes. A text longer than 4 × ceil(limit ÷ 3) is refused
// before it is decoded.
Result<std::vector<std::uint8_t>> decode_body(const nlohmann::json* value, std::size_t limit);

enum class HttpMethod { get, post, put };
std::string_view method_name(HttpMethod method);
// `method`: exactly "GET", "POST" or "PUT".
Result<HttpMethod> parse_method(const nlohmann::json& request);

// Lower-case header names with their values.
using HeaderSet = std::map<std::string, std::string>;
// `headers` (absent: none): an object of at most 32 string members taken in
// byte order of their names, names and values together at most 8,192
// bytes, no framing or hop header (Host, Connection, Content-Length,
// Transfer-Encoding, Proxy-Connection in any case), token names, values
// without control bytes other than tab. Names differing only in case: the
// last in byte order (the lower-case one) wins.
Result<HeaderSet> parse_headers(const nlohmann::json* value);

// The address of a page's HTTP request to the session's printer: `port` 80
// (or 18910 for `anycubic`), `path` of 1 to 4,096 bytes starting with "/"
// without controls, space, "#", "\" or 0x7F; the parsed address must still
// name the printer and port.
Result<Url> build_request_url(const Ipv4Address& printer, PrinterProtocol protocol,
                              const nlohmann::json& request);

// A CC2 printer takes only GET /system/info (any query) without a body;
// others take anything the checks above let through.
Result<void> check_readonly_request(bool cc2, const nlohmann::json& request,
                                    std::size_t body_length);

// The upload plan's checks of a page's HTTP request carrying a print file;
// true when the file goes to a CC2 printer in chunks.
Result<bool> validate_http_request(bool cc2, const nlohmann::json& request, const PrintFile& file,
                                   const HeaderSet& headers);

// `deviceKey` of a CC2 session: a safe identifier equal to the serial the
// session confirmed (not needed for "accessCodeDelete"). Reads the
// session's confirmed serial under its lock, for the comparison only.
Result<std::string> require_device_key(PrinterSession& session, const nlohmann::json& request,
                                       std::string_view action);

// The bridge's HTTP client: no proxy whatever the environment says, no
// redirects, `connect` (15 s unless said) to connect and `total` for the
// whole exchange; connections made through `seam`.
Result<std::unique_ptr<http::Client>> http_client(
    std::chrono::milliseconds total, const http::NetworkSeam& seam,
    std::chrono::milliseconds connect = std::chrono::seconds(15));

}  // namespace corvane::printer_lan
