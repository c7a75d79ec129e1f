/*
 * Sends udpQuery requests to a scripted UDP printer on a private LAN and checks both the answer
 * and the serial that the session keeps as confirmed. A test starts the printer with a handler
 * that turns a question into a reply, opens a session and asks. The answer's bytes go back to the
 * page whatever they hold, while the serial is kept only if they name the right model. To show
 * that an old serial is cleared, tests plant one with confirm() before they ask.
 */
#include "corvane/printer_lan/udp_query.hpp"

#include "bridge_fixture.hpp"
#include "corvane/printer_lan/validation.hpp"
#include "corvane/testing/lan_namespace.hpp"
#include "corvane/testing/udp_printer.hpp"

namespace corvane::printer_lan::testing {
namespace {

using corvane::testing::LanNamespace;
using corvane::testing::UdpPrinter;
using corvane::testing::UdpReply;

// The id is put in as raw JSON text, so a case can make it a number such as 0.0 or, with its own
// quotes, a string.
std::string answer(const std::string& model, const std::string& serial = "ABC123",
                   const std::string& id = "0") {
  return R"({"id":)" + id + R"(,"result":{"machine_model":")" + model + R"(","sn":")" + serial +
         R"("}})";
}

// A CC2 printer's UDP side on a private LAN of the test's own.
struct PrinterUdp : BridgeFixture {
  void SetUp() override {
    auto made = LanNamespace::create();
    if (!made) GTEST_SKIP() << made.error().text;
    lan = std::move(*made);
    // Long enough for any answer; only the silent printer's test waits it out.
    state()->settings.udp_limit = std::chrono::seconds(20);
  }
  void TearDown() override {
    bind_account(app->states, std::nullopt);
    settle();
    printer.reset();
  }
  void start_printer(UdpPrinter::Handler handler) {
    auto started = UdpPrinter::start(*lan, udp_query_port, std::move(handler));
    ASSERT_TRUE(started.has_value()) << started.error().text;
    printer = std::move(*started);
  }
  std::string open_printer(const std::string& protocol = "elegoo-cc2") {
    return json::parse(call(
        request("open", {{"host", lan->peer_address()}, {"protocol", protocol}})))["sessionId"];
  }
  std::string query(const std::string& session, const std::string& question,
                    json port = udp_query_port) {
    return on(session, "udpQuery",
              {{"port", std::move(port)}, {"dataBase64", base64_of(question)}});
  }
  // The lambda returns a copy, so the value can be compared after the session's guarded access has
  // ended.
  std::optional<std::string> serial(const std::string& session) {
    return bridge().sessions.at(session)->confirmed_serial.with([](auto& s) { return s; }).value();
  }
  void confirm(const std::string& session, const std::string& serial) {
    ASSERT_TRUE(bridge().sessions.at(session)->confirmed_serial.with([&](auto& s) { s = serial; }));
  }
  // The complete answer as text; comparing with it also shows that no other member is present.
  static std::string answered(const std::string& bytes) {
    return json{{"dataBase64", base64_of(bytes)}}.dump();
  }

  std::unique_ptr<LanNamespace> lan;
  std::unique_ptr<UdpPrinter> printer;
};

// Whatever the page asks, the printer says back: each case's question is its answer.
UdpReply echo(const std::string& question) {
  return {question};
}

TEST_F(PrinterUdp, OnlyACc2SessionAsksOnPort52700) {
  start_printer(echo);
  const std::string anycubic = open_printer("anycubic");
  EXPECT_EQ(query(anycubic, answer("Centauri Carbon 2")), bad_udp_port);
  const std::string cc2 = open_printer();
  // Type and value must both match: 52700.0 is refused as a float, "52700" as a string, and json()
  // stands for null.
  for (const json& port : {json(52701), json(52700.0), json("52700"), json(-52700), json()})
    EXPECT_EQ(query(cc2, "q", port), bad_udp_port) << port;
  EXPECT_EQ(on(cc2, "udpQuery", {{"dataBase64", base64_of("q")}}), bad_udp_port);

  confirm(cc2, "OLD1");
  EXPECT_EQ(on(cc2, "udpQuery", {{"port", udp_query_port}}), bad_udp_question);
  EXPECT_EQ(serial(cc2), std::nullopt) << "cleared before the question was looked at";
  // The refusal above cleared the serial, so it is planted again; otherwise the next check would
  // pass without showing anything.
  confirm(cc2, "OLD1");
  EXPECT_EQ(query(cc2, std::string(udp_question_limit + 1, 'q')), body_too_long);
  EXPECT_EQ(serial(cc2), std::nullopt);
  // The largest question that is still sent, one byte shorter than the one just refused.
  const std::string largest(udp_question_limit, 'q');
  EXPECT_EQ(query(cc2, largest), answered(largest));
  EXPECT_EQ(printer->questions().size(), 1u) << "nothing else was sent";
}

TEST_F(PrinterUdp, AnAnswerNamingACentauriCarbon2ConfirmsItsSerial) {
  start_printer(echo);
  const std::string session = open_printer();
  struct Case {
    std::string answer;
    std::optional<std::string> serial;
  };
  // The longest serial that is accepted; a case below adds one character and is refused.
  const std::string longest(128, 'S');
  // Case doesn't matter, and "_" or "-" may stand for a space, but doubled or trailing spaces and
  // other suffixes fail. The id must be a number equal to zero: 0.0 and -0.0 pass, while "0" as a
  // string or a missing id does not. A serial that is empty or has a dot is refused.
  const Case cases[] = {
      {answer("Centauri Carbon 2"), "ABC123"},
      {answer("Centauri Carbon"), std::nullopt},
      {answer("ELEGOO_Centauri-Carbon 2"), "ABC123"},
      {answer("Centauri  Carbon 2"), std::nullopt},
      {answer("centauri carbon 2 combo"), "ABC123"},
      {answer("Centauri Carbon 2 "), std::nullopt},
      {answer("Elegoo Centauri Carbon 2 Combo", longest), longest},
      {answer("Centauri Carbon 2 Pro"), std::nullopt},
      {answer("Centauri Carbon 2", "ABC123", "0.0"), "ABC123"},
      {answer("Centauri Carbon 2", "ABC123", "1"), std::nullopt},
      {answer("Centauri Carbon 2", "ABC123", "-0.0"), "ABC123"},
      {answer("Centauri Carbon 2", "ABC123", "\"0\""), std::nullopt},
      {answer("Centauri Carbon 2", "AB.123"), std::nullopt},
      {answer("Centauri Carbon 2", longest + "S"), std::nullopt},
      {answer("Centauri Carbon 2", ""), std::nullopt},
      {R"({"result":{"machine_model":"Centauri Carbon 2","sn":"ABC123"}})", std::nullopt},
      {R"({"id":0,"result":"Centauri Carbon 2"})", std::nullopt},
      {"not JSON at all", std::nullopt},
  };
  for (const auto& c : cases) {
    // All cases use one session, so a case without a serial that follows one with a serial also
    // shows that the older one is cleared.
    EXPECT_EQ(query(session, c.answer), answered(c.answer)) << c.answer;
    EXPECT_EQ(serial(session), c.serial) << c.answer;
  }
}

TEST_F(PrinterUdp, ASilentPrinterRunsOutAndAnEmptyAnswerIsRefused) {
  std::atomic<bool> silent{true};
  // UdpReply{} sends nothing, so the query runs out; a reply that holds an empty string is an
  // answer of zero bytes.
  start_printer([&](const std::string&) { return silent ? UdpReply{} : UdpReply{std::string()}; });
  const std::string session = open_printer();
  confirm(session, "OLD1");
  state()->settings.udp_limit = std::chrono::milliseconds(300);
  EXPECT_EQ(query(session, "q"), udp_timed_out);
  EXPECT_EQ(serial(session), std::nullopt);
  silent = false;
  // Raised again so that the refusal comes from the empty answer and not from the 300 ms limit.
  state()->settings.udp_limit = std::chrono::seconds(20);
  EXPECT_EQ(query(session, "q"), bad_udp_answer);
}

TEST_F(PrinterUdp, OnlyThePrintersOwnPortAnswers) {
  const std::string own = answer("Centauri Carbon 2", "OWN1");
  start_printer([&](const std::string&) {
    // The two answers differ only in their serial, so the serial that is kept tells which of them
    // was taken.
    return UdpReply{own, answer("Centauri Carbon 2", "STRAY1")};
  });
  const std::string session = open_printer();
  EXPECT_EQ(query(session, "q"), answered(own));
  EXPECT_EQ(serial(session), "OWN1");
}

TEST_F(PrinterUdp, ClosingTheSessionEndsAQueryUnderWay) {
  start_printer([](const std::string&) { return UdpReply{}; });
  state()->settings.udp_limit = std::chrono::seconds(30);
  const std::string session = open_printer();
  const auto pending = start(
      request("udpQuery",
              {{"sessionId", session}, {"port", udp_query_port}, {"dataBase64", base64_of("q")}}));
  // The session is closed only when the question has reached the printer, so the query is then
  // waiting for an answer.
  ASSERT_TRUE(until([&] { return printer->questions().size() == 1; }));
  EXPECT_EQ(on(session, "close"), "null");
  EXPECT_EQ(finish(pending), session_closed);
}

}  // namespace
}  // namespace corvane::printer_lan::testing
