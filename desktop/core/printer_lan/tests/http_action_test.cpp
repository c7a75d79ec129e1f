/*
 * Runs the "http" action of an open session against small HTTP printers on a private LAN and
 * compares the answer's JSON text with what the printers were told to send. The fixture starts one
 * printer per port, both giving the same current answer; a test sets that answer, sends requests
 * through the session and then reads what reached the printers. The answer is shared between the
 * test and the printers, so a mutex guards it. Received requests add up over a test, so the
 * expected counts include those of earlier steps.
 */
#include "corvane/printer_lan/http_action.hpp"

#include "bridge_fixture.hpp"
#include "corvane/base64.hpp"
#include "corvane/printer_lan/command.hpp"
#include "corvane/printer_lan/validation.hpp"
#include "corvane/testing/lan_namespace.hpp"
#include "corvane/testing/lan_printer.hpp"

namespace corvane::printer_lan::testing {
namespace {

using corvane::testing::HttpPrinter;
using corvane::testing::LanNamespace;
using corvane::testing::PrinterAnswer;

// Printers answering on ports 80 and 18910 of a private LAN of the test's own.
struct PrinterHttp : BridgeFixture {
  void SetUp() override {
    auto made = LanNamespace::create();
    // Where no private LAN can be made the test is skipped, not failed. TearDown() still runs
    // then, with no printers to clear.
    if (!made) GTEST_SKIP() << made.error().text;
    lan = std::move(*made);
    for (const std::uint16_t port : {80, 18910}) {
      auto printer = HttpPrinter::start(*lan, port, [this](const std::string&) {
        // The lock also covers the copy made by the return, so answer_with() can replace the
        // answer while a printer is asking for it.
        std::lock_guard lock(answer_mutex);
        return answer;
      });
      ASSERT_TRUE(printer.has_value()) << printer.error().text;
      printers.push_back(std::move(*printer));
    }
  }
  void TearDown() override {
    // The printers' silence ends with them, before the tasks are settled.
    printers.clear();
    settle();
  }
  void answer_with(PrinterAnswer next) {
    std::lock_guard lock(answer_mutex);
    answer = std::move(next);
  }
  std::string open_printer(const std::string& protocol = "anycubic") {
    return json::parse(call(
        request("open", {{"host", lan->peer_address()}, {"protocol", protocol}})))["sessionId"];
  }
  // `more` carries the optional members, such as "headers" and "bodyBase64"; the three set here
  // replace members of the same name in it.
  json http(json port, std::string path, std::string method = "GET", json more = json::object()) {
    more["port"] = std::move(port);
    more["path"] = std::move(path);
    more["method"] = std::move(method);
    return more;
  }
  // Port 80's requests come first and then port 18910's, because SetUp() starts the printers in
  // that order; it is not the order of arrival across the two.
  std::vector<std::string> received() {
    std::vector<std::string> all;
    for (const auto& printer : printers)
      for (auto& raw : printer->requests()) all.push_back(std::move(raw));
    return all;
  }

  std::unique_ptr<LanNamespace> lan;
  std::mutex answer_mutex;
  PrinterAnswer answer{200, "hello"};
  std::vector<std::unique_ptr<HttpPrinter>> printers;
};

TEST_F(PrinterHttp, AnAnycubicPrinterGetsTheCheckedRequestAndAnswersWithAnyStatus) {
  const std::string session = open_printer();
  // The whole text is compared, so "status" has to come before "bodyBase64".
  EXPECT_EQ(on(session, "http", http(18910, "/info?x=1", "GET", {{"headers", {{"X-Page", "1"}}}})),
            R"({"status":200,"bodyBase64":")" + base64_of("hello") + "\"}");
  auto requests = received();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].starts_with("GET /info?x=1 HTTP/1.1\r\n")) << requests[0];
  // The page's "X-Page" reaches the printer with its name in lower case.
  EXPECT_NE(requests[0].find("\r\nx-page: 1\r\n"), std::string::npos) << requests[0];
  EXPECT_NE(requests[0].find("\r\nHost: " + lan->peer_address() + ":18910\r\n"), std::string::npos)
      << requests[0];

  answer_with({404, "missing"});
  EXPECT_EQ(on(session, "http", http(80, "/nothing")),
            R"({"status":404,"bodyBase64":")" + base64_of("missing") + "\"}");
  answer_with({500, ""});
  EXPECT_EQ(on(session, "http", http(80, "/broken", "POST")), R"({"status":500,"bodyBase64":""})");
  EXPECT_EQ(on(session, "http", http(80, "/put", "PUT", {{"bodyBase64", base64_of("xyz")}})),
            R"({"status":500,"bodyBase64":""})");
  requests = printers[0]->requests();  // port 80's
  // These are /nothing, /broken and /put, so index 1 is the POST and index 2 the PUT.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_TRUE(requests[1].starts_with("POST /broken HTTP/1.1\r\n")) << requests[1];
  // A POST without a body still declares its length, as zero.
  EXPECT_NE(requests[1].find("\r\nContent-Length: 0\r\n"), std::string::npos) << requests[1];
  EXPECT_TRUE(requests[2].starts_with("PUT /put HTTP/1.1\r\n")) << requests[2];
  EXPECT_TRUE(requests[2].ends_with("\r\n\r\nxyz")) << requests[2];

  EXPECT_EQ(on(session, "http", http(8080, "/info")), bad_http_port);
  EXPECT_EQ(on(session, "http", http(80, "/info", "GET", {{"bodyBase64", base64_of("1")}})),
            get_with_body);
  EXPECT_EQ(on(session, "http", http(80, "/info", "get")), bad_method);
  EXPECT_EQ(on(session, "http", http(80, "/info", "GET", {{"headers", {{"Host", "evil"}}}})),
            bad_header);
  // One request on port 18910 and three on port 80 make four: the refusals just above sent nothing
  // to a printer.
  EXPECT_EQ(received().size(), 4u);
}

TEST_F(PrinterHttp, ACc2PrinterIsAskedOnlyForItsSystemInformation) {
  const std::string session = open_printer("elegoo-cc2");
  struct Case {
    json request;
    std::string expected;
  };
  const std::string ok = R"({"status":200,"bodyBase64":")" + base64_of("hello") + "\"}";
  // The first row passes with a query, so only the path before the "?" has to be /system/info.
  // Port 18910, open to the other protocol, is refused here.
  const Case cases[] = {
      {http(80, "/system/info?x=1"), ok},
      {http(18910, "/system/info"), bad_http_port},
      {http(80, "/system/info", "POST"), read_only_printer},
      {http(80, "/system/other"), read_only_printer},
      // The read-only rule answers before the body rule.
      {http(80, "/system/info", "GET", {{"bodyBase64", base64_of("1")}}), read_only_printer},
  };
  for (const auto& c : cases) EXPECT_EQ(on(session, "http", c.request), c.expected) << c.request;
  EXPECT_EQ(received().size(), 1u);
}

TEST_F(PrinterHttp, AnswersAreReadUpToTheLimitAndNoFurther) {
  const std::string session = open_printer();
  // With a declared length the excess can be seen in the head; a chunked body declares none, so
  // its bytes have to be counted as they arrive.
  for (const bool chunked : {false, true}) {
    answer_with({200, std::string(http_response_limit, 'r'), chunked});
    const json whole = json::parse(on(session, "http", http(80, "/big")));
    EXPECT_EQ(whole["bodyBase64"], base64_of(std::string(http_response_limit, 'r'))) << chunked;
    answer_with({200, std::string(http_response_limit + 1, 'r'), chunked});
    EXPECT_EQ(on(session, "http", http(80, "/bigger")), response_too_long) << chunked;
  }
  // A refused answer leaves the session usable for other actions.
  EXPECT_EQ(on(session, "md5", {{"text", ""}}), R"({"hex":"d41d8cd98f00b204e9800998ecf8427e"})");
}

TEST_F(PrinterHttp, SilenceRefusalAndClosingEndTheExchange) {
  state()->settings.exchange_limit = std::chrono::milliseconds(300);
  const std::string session = open_printer();
  for (const auto silence :
       {PrinterAnswer::Silence::before_head, PrinterAnswer::Silence::after_head}) {
    answer_with({200, "late", false, silence});
    EXPECT_EQ(on(session, "http", http(80, "/wait")), step_unfinished);
  }
  // Nothing listens on the test's own side of the LAN.
  const std::string nobody =
      json::parse(call(request("open", {{"host", lan->host_address()}})))["sessionId"];
  // A refused connection gives the page the same answer as a printer that stays silent.
  EXPECT_EQ(on(nobody, "http", http(80, "/info")), step_unfinished);

  // Raised so that closing the session is what ends the pending request; at 300 ms it could finish
  // first with step_unfinished.
  state()->settings.exchange_limit = std::chrono::seconds(30);
  answer_with({200, "late", false, PrinterAnswer::Silence::before_head});
  json members = http(80, "/wait");
  members["sessionId"] = session;
  const auto pending = start(request("http", members));
  // Two silent exchanges came before, so the third request is the pending one. Closing earlier
  // could end the call before it reached the printer.
  ASSERT_TRUE(until([&] { return received().size() == 3; }));
  EXPECT_EQ(on(session, "close"), "null");
  EXPECT_EQ(finish(pending), session_closed);
}

TEST_F(PrinterHttp, FourHangingRequestsTakeEveryPermitButClosingGetsThrough) {
  state()->settings.exchange_limit = std::chrono::seconds(30);
  answer_with({200, "late", false, PrinterAnswer::Silence::before_head});
  const std::string session = open_printer();
  json members = http(80, "/wait");
  members["sessionId"] = session;
  std::vector<corvane::testing::PendingCall> hanging;
  for (int i = 0; i < 4; ++i) hanging.push_back(start(request("http", members)));
  // Once all four have arrived, each holds a permit, so the next answers cannot depend on timing.
  ASSERT_TRUE(until([&] { return received().size() == 4; }));
  // Even an action that needs no printer counts against the session's four permits, while
  // tcpClose, stopFile and close below get through without one.
  EXPECT_EQ(on(session, "md5", {{"text", ""}}), busy);
  EXPECT_EQ(on(session, "http", http(80, "/more")), busy);
  EXPECT_EQ(on(session, "tcpClose", {{"socketId", "none"}}), "null");
  EXPECT_EQ(on(session, "stopFile", {{"fileId", "none"}}), "null");
  EXPECT_EQ(on(session, "close"), "null");
  for (const auto& pending : hanging) EXPECT_EQ(finish(pending), session_closed);
}

}  // namespace
}  // namespace corvane::printer_lan::testing
