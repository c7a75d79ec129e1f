/*
 * Checks the rules a page's printer request must meet before it goes out on the local network:
 * address, port, path, headers, body, upload shape and device key. Most tests hand small JSON
 * objects straight to one validator and reduce the answer to a text, so a case table can name the
 * exact refusal expected. The upload tests run two steps in order, parsing the headers first and
 * validating the whole request with the parsed set. They share a fixture whose file and headers a
 * test alters before building the request. The device-key test is one sequence whose later
 * expectations depend on the session state set earlier.
 */
#include "corvane/printer_lan/validation.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvane/base64.hpp"

namespace corvane::printer_lan {
namespace {

using nlohmann::json;

// The failure text, or "ok".
template <class T>
std::string outcome(const Result<T>& result) {
  // Reducing a result to text lets one comparison check both acceptance and the precise refusal.
  // It drops the accepted value, so tests that care about the value call value() themselves.
  return result ? "ok" : result.error().text;
}

TEST(PrinterAddress, OnlyStrictDottedQuadsOfThePrivateRangesPass) {
  struct Case {
    std::string host;
    bool accepted;
  };
  const Case cases[] = {
      {"10.0.0.1", true},       {"172.31.255.255", true},
      {"192.168.1.20", true},   {"172.16.0.0", true},
      {"10.255.255.255", true}, {"172.32.0.1", false},
      {"172.15.0.1", false},    {"127.0.0.1", false},
      {"169.254.1.1", false},   {"100.64.0.1", false},
      {"192.169.0.1", false},   {"8.8.8.8", false},
      {"010.0.0.1", false},     {"10.0.0.01", false},
      {"10.0.0.1 ", false},     {" 10.0.0.1", false},
      {"10.0.0.1:80", false},   {"printer.local", false},
      {"10.0.0", false},        {"10.0.0.1.5", false},
      {"10.0.0.256", false},    {"10..0.1", false},
      {"10.0.0.", false},       {"+10.0.0.1", false},
      {"0x0a.0.0.1", false},    {"", false},
      {"10.0.0.1\n", false},
  };
  for (const auto& c : cases) {
    const auto address = require_private_ipv4(c.host);
    EXPECT_EQ(address.has_value(), c.accepted) << '"' << c.host << '"';
    // An accepted address must print back as exactly the text that came in, so a parser that
    // normalised its input or read a part wrongly would fail here even if it accepted the right
    // hosts.
    EXPECT_EQ(address ? dotted(*address) : address.error().text, c.accepted ? c.host : bad_address);
  }
}

TEST(PrinterProtocolMember, AbsentIsAnycubicAndOnlyTheTwoExactNamesPass) {
  EXPECT_EQ(parse_protocol(json::object()).value(), PrinterProtocol::anycubic);
  EXPECT_EQ(parse_protocol({{"protocol", "anycubic"}}).value(), PrinterProtocol::anycubic);
  EXPECT_EQ(parse_protocol({{"protocol", "elegoo-cc2"}}).value(), PrinterProtocol::elegoo_cc2);
  // A present null is refused, unlike an absent member, which selects the default. Case matters
  // too, and a shortened name is no alias.
  for (const json& refused : {json("Elegoo-CC2"), json(nullptr), json(2), json(""), json("cc2")})
    EXPECT_EQ(outcome(parse_protocol({{"protocol", refused}})), bad_protocol) << refused;
}

TEST(RequestMembers, TextMembersMustBeStringsOfAnObject) {
  EXPECT_EQ(require_str({{"a", "x"}}, "a").value(), "x");
  EXPECT_EQ(outcome(require_str({{"a", 1}}, "a")), bad_parameters);
  EXPECT_EQ(outcome(require_str({{"a", nullptr}}, "a")), bad_parameters);
  EXPECT_EQ(outcome(require_str(json::object(), "a")), bad_parameters);
  // An array that contains "a", and below it the bare text "a", must fail like a missing member:
  // finding the name somewhere in the value is not enough, it has to be an object's key.
  EXPECT_EQ(outcome(require_str(json::array({"a"}), "a")), bad_parameters);
  EXPECT_EQ(outcome(require_str(json("a"), "a")), bad_parameters);
}

TEST(RequestMembers, SafeIdentifiersAreShortAsciiWords) {
  EXPECT_TRUE(safe_identifier("user_1-A"));
  EXPECT_TRUE(safe_identifier(std::string(128, 'k')));
  // The three-byte UTF-8 letter shows that the rule is about ASCII, not about letters in general.
  // Length is tested apart: 128 characters pass, 129 do not.
  for (const std::string refused : {"", "a b", "a.b", "a/b", "\xE5\xA5\xBD", "a\tb"})
    EXPECT_FALSE(safe_identifier(refused)) << refused;
  EXPECT_FALSE(safe_identifier(std::string(129, 'k')));
}

TEST(RequestMembers, WholeNumbersAreNonNegativeIntegersOnly) {
  // A JSON value built from an int literal is stored as a signed integer, while the JSON parser
  // stores non-negative numbers as unsigned. These two lines therefore cover the signed storage,
  // which must not be refused for its type.
  EXPECT_EQ(whole_number(json(0)), 0u);
  EXPECT_EQ(whole_number(json(80)), 80u);
  // 80.0 equals 80 in value but is stored as floating point, and the stored type decides.
  for (const json& refused : {json(-1), json(80.0), json(1.5), json("80"), json(nullptr)})
    EXPECT_EQ(whole_number(refused), std::nullopt) << refused;
}

TEST(Body, AbsentIsEmptyAndTheLimitHoldsBeforeAndAfterDecoding) {
  constexpr std::size_t limit = 10;
  // A null pointer stands for an absent body. A JSON null that is present is another case and
  // fails further down with bad_body.
  EXPECT_TRUE(decode_body(nullptr, limit).value().empty());
  const std::vector<std::uint8_t> ten(limit, 7), eleven(limit + 1, 7);
  const json exact = base64::encode(ten), over = base64::encode(eleven);
  EXPECT_EQ(decode_body(&exact, limit).value(), ten);
  // Eleven bytes also encode to 4 × ceil(11 ÷ 3) = 16 characters, the same as ten, so this text
  // gets past the length check on the encoded form. Only the count of decoded bytes can refuse it.
  EXPECT_EQ(outcome(decode_body(&over, limit)), body_too_long);
  // 4 × ceil(10 ÷ 3) = 16 characters at most, whatever they hold.
  const json long_text = std::string(17, 'A'), long_garbage = std::string(17, '*');
  EXPECT_EQ(outcome(decode_body(&long_text, limit)), body_too_long);
  // The characters are no base64, yet the answer is about length: the size check has to come
  // before decoding, so an oversized text costs no decoding work.
  EXPECT_EQ(outcome(decode_body(&long_garbage, limit)), body_too_long);
  // Only the one canonical spelling is taken. In turn these have missing padding, too much
  // padding, a trailing line break, non-zero bits left over after the last byte, and the URL-safe
  // alphabet.
  for (const json& odd : {json("AAE"), json("A==="), json("AAE=\n"), json("AB=="), json("-_8=")})
    EXPECT_EQ(outcome(decode_body(&odd, limit)), bad_body_encoding) << odd;
  for (const json& wrong : {json(1), json(nullptr), json::array()})
    EXPECT_EQ(outcome(decode_body(&wrong, limit)), bad_body) << wrong;
  const json empty = "";
  EXPECT_TRUE(decode_body(&empty, limit).value().empty());
}

TEST(Method, OnlyUpperCaseGetPostAndPut) {
  EXPECT_EQ(parse_method({{"method", "GET"}}).value(), HttpMethod::get);
  EXPECT_EQ(parse_method({{"method", "POST"}}).value(), HttpMethod::post);
  EXPECT_EQ(parse_method({{"method", "PUT"}}).value(), HttpMethod::put);
  for (const char* refused : {"get", "DELETE", "HEAD", ""})
    EXPECT_EQ(outcome(parse_method({{"method", refused}})), bad_method) << refused;
  // A missing method fails in the reading of the member, so it gets the general parameter text and
  // not bad_method.
  EXPECT_EQ(outcome(parse_method(json::object())), bad_parameters);
}

// The index keeps the names distinct; equal names would collapse into one member and the object
// would hold fewer headers than asked for.
json headers_of(int count) {
  json headers = json::object();
  for (int i = 0; i < count; ++i) headers["x-h" + std::to_string(i)] = "v";
  return headers;
}

TEST(Headers, CountSizeNamesAndValuesAreChecked) {
  EXPECT_TRUE(parse_headers(nullptr).value().empty());
  const json thirty_two = headers_of(32), thirty_three = headers_of(33);
  EXPECT_EQ(parse_headers(&thirty_two).value().size(), 32u);
  EXPECT_EQ(outcome(parse_headers(&thirty_three)), too_many_headers);

  // Names and values together: 8,192 bytes pass, 8,193 do not.
  const json at_limit = {{"x-a", std::string(8192 - 3, 'v')}};
  // 8,190 value bytes and the 3 of the name make 8,193. Using a single header keeps the limit of
  // 32 headers out of the result.
  const json over_limit = {{"x-a", std::string(8193 - 3, 'v')}};
  EXPECT_EQ(outcome(parse_headers(&at_limit)), "ok");
  EXPECT_EQ(outcome(parse_headers(&over_limit)), bad_header);

  struct Case {
    json headers;
    std::string expected;
  };
  // Connection and framing headers are refused in whatever case they are written. In values, line
  // breaks and DEL fail while tab and bytes above ASCII pass; names may hold neither a space nor a
  // colon.
  const Case cases[] = {
      {{{"Host", "p"}}, bad_header},
      {{{"CONNECTION", "close"}}, bad_header},
      {{{"content-length", "1"}}, bad_header},
      {{{"Transfer-Encoding", "chunked"}}, bad_header},
      {{{"proxy-connection", "x"}}, bad_header},
      {{{"x-a", "one\ntwo"}}, bad_header},
      {{{"x-a", "one\rtwo"}}, bad_header},
      {{{"x-a", "del\x7F"}}, bad_header},
      {{{"x-a", "tab\there"}}, "ok"},
      {{{"x-a", "\xE4\xB8\xAD"}}, "ok"},
      {{{"bad name", "v"}}, bad_header},
      {{{"x:y", "v"}}, bad_header},
      {{{"", "v"}}, bad_header},
      {{{"x-a", 1}}, bad_header},
      {json::array(), bad_header},
      {json("x"), bad_header},
  };
  for (const auto& c : cases)
    EXPECT_EQ(outcome(parse_headers(&c.headers)), c.expected) << c.headers;

  // Names are folded to lower case, so X-A and x-a meet in one entry. A json object iterates in
  // byte order, where capitals come first, so x-a is read last and its value is the one that
  // stays, whatever the order written here.
  const json cased = {{"X-A", "upper"}, {"x-a", "lower"}, {"Accept", "*/*"}};
  const auto set = parse_headers(&cased).value();
  EXPECT_EQ(set, (HeaderSet{{"accept", "*/*"}, {"x-a", "lower"}}));
}

// The port is taken as JSON, not as an int, so that cases can pass a text, a null or a
// floating-point number.
json http_request(json port, std::string path) {
  return {{"port", std::move(port)}, {"path", std::move(path)}};
}

TEST(RequestUrl, PortsPerProtocolAndThePathRule) {
  const Ipv4Address printer{192, 168, 1, 20};
  struct Case {
    PrinterProtocol protocol;
    json port;
    std::string path;
    std::string expected;
  };
  const auto anycubic = PrinterProtocol::anycubic, cc2 = PrinterProtocol::elegoo_cc2;
  // Port 18910 belongs to one protocol only, while 80 serves both. The path limit counts the
  // leading slash: 1 + 4,095 = 4,096 characters pass and 4,097 do not.
  const Case cases[] = {
      {anycubic, 80, "/info", "ok"},
      {anycubic, 18910, "/info", "ok"},
      {cc2, 80, "/system/info", "ok"},
      {cc2, 18910, "/system/info", bad_http_port},
      {anycubic, 8080, "/info", bad_http_port},
      {anycubic, -80, "/info", bad_http_port},
      {anycubic, 80.0, "/info", bad_http_port},
      {anycubic, "80", "/info", bad_http_port},
      {anycubic, nullptr, "/info", bad_http_port},
      {anycubic, 80, "/system/info?x=1", "ok"},
      {anycubic, 80, "/a b", bad_path},
      {anycubic, 80, "/a#b", bad_path},
      {anycubic, 80, "/a\\b", bad_path},
      {anycubic, 80, "/a\x7F", bad_path},
      {anycubic, 80, "/a\tb", bad_path},
      {anycubic, 80, "info", bad_path},
      {anycubic, 80, "", bad_path},
      {anycubic, 80, "/" + std::string(4095, 'p'), "ok"},
      {anycubic, 80, "/" + std::string(4096, 'p'), bad_path},
      // The authority cannot be reopened from the path.
      {anycubic, 80, "/@evil.test/", "ok"},
  };
  for (const auto& c : cases) {
    const auto url = build_request_url(printer, c.protocol, http_request(c.port, c.path));
    EXPECT_EQ(outcome(url), c.expected) << c.port << " " << c.path;
    if (url) {
      EXPECT_EQ(url->host, "192.168.1.20");
      // The built URL may leave the port out when it is the scheme's default, so a missing one is
      // read as 80. Only accepted cases get here, which is why get<int>() meets an integer.
      EXPECT_EQ(url->port.value_or(80), c.port.get<int>());
    }
  }
  EXPECT_EQ(outcome(build_request_url(printer, anycubic, {{"port", 80}})), bad_parameters);
}

TEST(ReadOnlyQuery, ACc2PrinterTakesOnlyGetSystemInfoWithoutBody) {
  // The query is left out of the path comparison, so this passes; /system/infos below fails, which
  // shows that a matching prefix is not enough.
  const json info = {{"method", "GET"}, {"path", "/system/info?x=1"}};
  EXPECT_EQ(outcome(check_readonly_request(true, info, 0)), "ok");
  EXPECT_EQ(outcome(check_readonly_request(true, info, 1)), read_only_printer);
  EXPECT_EQ(
      outcome(check_readonly_request(true, {{"method", "POST"}, {"path", "/system/info"}}, 0)),
      read_only_printer);
  EXPECT_EQ(
      outcome(check_readonly_request(true, {{"method", "GET"}, {"path", "/system/infos"}}, 0)),
      read_only_printer);
  EXPECT_EQ(outcome(check_readonly_request(true, {{"method", "GET"}}, 0)), bad_parameters);
  // With the flag off the check lets through a method, path and body size that it would refuse for
  // a read-only printer.
  EXPECT_EQ(outcome(check_readonly_request(false, {{"method", "POST"}, {"path", "/x"}}, 5)), "ok");
}

// The test framework builds a new fixture for each test, so changes to `file` and `headers` do not
// reach the next one. Within a test they last until they are undone.
struct Upload : ::testing::Test {
  json request() const {
    return {{"chunked", true},
            {"method", "PUT"},
            {"port", 80},
            {"path", "/upload"},
            {"headers", headers}};
  }
  std::string check(const json& given) const {
    // Indexing a const json object requires the key to exist, so a request given to this helper
    // must keep its "headers" member, even if that is empty. A header failure is returned here and
    // hides whatever the second step would say.
    const auto parsed = parse_headers(&given["headers"]);
    if (!parsed) return parsed.error().text;
    const auto chunked = validate_http_request(true, given, file, *parsed);
    if (chunked) {
      // An accepted upload must also be reported as chunked; a plain request in the first test
      // below yields false instead.
      EXPECT_TRUE(*chunked);
    }
    return outcome(chunked);
  }
  // The digest is lower case here and upper case in the header below, so the basic accepted
  // request already shows that the comparison ignores case.
  PrintFile file{"/x", "0123456789abcdef0123456789abcdef", 100};
  json headers = {{"Content-Type", "application/octet-stream"},
                  {"X-File-Name", "\xE6\xA8\xA1\xE5\x9E\x8B_1.gcode"},
                  {"X-File-MD5", "0123456789ABCDEF0123456789ABCDEF"},
                  {"X-Token", "t"}};
};

TEST_F(Upload, AnAnycubicPrinterTakesNoChunkParameters) {
  EXPECT_EQ(validate_http_request(false, {{"method", "PUT"}}, file, {}).value(), false);
  // The members are given as null on purpose: their presence alone is refused, whatever they hold.
  for (const char* key : {"offset", "length", "chunked"})
    EXPECT_EQ(outcome(validate_http_request(false, {{key, nullptr}}, file, {})),
              no_chunk_parameters)
        << key;
}

TEST_F(Upload, ACc2UploadIsOnePutOfTheWholeFileWithFourHeaders) {
  EXPECT_EQ(check(request()), "ok");
  struct Case {
    std::string key;
    json value;  // null: the member goes
    std::string expected;
  };
  const Case shape[] = {
      {"chunked", "true", bad_chunked_upload},  {"chunked", nullptr, bad_chunked_upload},
      {"method", "POST", bad_chunked_upload},   {"port", 80.0, bad_chunked_upload},
      {"path", "/upload/", bad_chunked_upload}, {"offset", 0, bad_chunked_upload},
      {"suffixBase64", "", bad_chunked_upload},
  };
  for (const auto& c : shape) {
    // Each case starts from a new valid request, so the one altered member is the sole reason for
    // the refusal.
    json given = request();
    if (c.value.is_null() && c.key == "chunked")
      given.erase(c.key);
    else
      given[c.key] = c.value;
    EXPECT_EQ(check(given), c.expected) << c.key << " " << c.value;
  }
  file.size = 0;
  EXPECT_EQ(check(request()), bad_chunked_upload);
  file.size = 536'870'913;
  EXPECT_EQ(check(request()), bad_chunked_upload);
  // 536,870,912 is 512 × 1,024 × 1,024 bytes and still passes; one byte more, and an empty file,
  // are refused.
  file.size = 536'870'912;
  EXPECT_EQ(check(request()), "ok");
}

TEST_F(Upload, EachHeaderHasItsOwnRule) {
  struct Case {
    std::string name;
    json value;  // null: the header goes
    std::string expected;
  };
  // The name limit includes the suffix: 114 + 6 = 120 characters pass, 115 + 6 = 121 do not. The
  // stem may use letters and digits beyond ASCII, as the Arabic-Indic digit shows, but the bytes
  // must be valid UTF-8 and the suffix lower case. A digest fails both for one changed digit and
  // for one missing.
  const Case cases[] = {
      {"Content-Type", "text/plain", bad_header},
      {"Content-Type", nullptr, bad_header},
      {"X-Extra", "1", bad_header},
      {"X-File-MD5", "0123456789abcdef0123456789abcdee", file_md5_differs},
      {"X-File-MD5", "0123456789abcdef0123456789abcde", file_md5_differs},
      {"X-File-Name", "a.GCODE", bad_file_name},
      {"X-File-Name", ".gcode", bad_file_name},
      {"X-File-Name", "a b.gcode", bad_file_name},
      {"X-File-Name", "a.b.gcode", bad_file_name},
      {"X-File-Name", std::string(115, 'a') + ".gcode", bad_file_name},
      {"X-File-Name", std::string(114, 'a') + ".gcode", "ok"},
      {"X-File-Name", "\xD9\xA1-x_2.gcode", "ok"},
      {"X-File-Name", "\xFF.gcode", bad_file_name},
      {"X-Token", "   ", bad_printer_token},
      {"X-Token", "a", "ok"},
  };
  for (const auto& c : cases) {
    const json saved = headers;
    if (c.value.is_null())
      headers.erase(c.name);
    else
      headers[c.name] = c.value;
    // Taking one header away keeps the number at four, so a check that merely counted them would
    // let this through.
    if (c.name == "X-Extra") headers.erase("X-Token");
    EXPECT_EQ(check(request()), c.expected) << c.name << ": " << c.value;
    // The table shares one fixture, so the headers are put back before the next case changes them.
    headers = saved;
  }
}

TEST(DeviceKey, ACc2SessionsConfirmedSerialOnlyExceptForDeleting) {
  // The work handed over is dropped, so the sessions start nothing in the background and their
  // state changes only through the lines below.
  const auto spawn = [](std::function<void()>) {};
  PrinterSession cc2({"acc", {10, 0, 0, 2}, PrinterProtocol::elegoo_cc2, "/nowhere", spawn});
  PrinterSession anycubic({"acc", {10, 0, 0, 3}, PrinterProtocol::anycubic, "/nowhere", spawn});
  const json request = {{"deviceKey", "SN-1"}};
  EXPECT_EQ(outcome(require_device_key(cc2, request, "accessCodeLoad")), printer_unconfirmed);
  // Deleting needs no confirmed serial, but the key must still be a well-formed identifier: the
  // 129-character one below is refused for this same command.
  EXPECT_EQ(require_device_key(cc2, request, "accessCodeDelete").value(), "SN-1");
  // The expectations after this need the serial in place, so the test stops here if it could not
  // be stored.
  ASSERT_TRUE(cc2.confirmed_serial.with([](auto& serial) { serial = "SN-1"; }));
  EXPECT_EQ(require_device_key(cc2, request, "accessCodeSave").value(), "SN-1");
  EXPECT_EQ(outcome(require_device_key(cc2, {{"deviceKey", "SN-2"}}, "accessCodeSave")),
            printer_unconfirmed);
  EXPECT_EQ(
      outcome(require_device_key(cc2, {{"deviceKey", std::string(129, 'k')}}, "accessCodeDelete")),
      printer_unconfirmed);
  EXPECT_EQ(outcome(require_device_key(anycubic, request, "accessCodeDelete")),
            printer_unconfirmed);
  EXPECT_EQ(outcome(require_device_key(cc2, json::object(), "accessCodeDelete")), bad_parameters);
  // This comes last because it spoils the session: the save that succeeded with SN-1 above must
  // now be refused, so a poisoned serial counts as unconfirmed.
  cc2.confirmed_serial.poison();
  EXPECT_EQ(outcome(require_device_key(cc2, request, "accessCodeSave")), printer_unconfirmed);
}

}  // namespace
}  // namespace corvane::printer_lan
