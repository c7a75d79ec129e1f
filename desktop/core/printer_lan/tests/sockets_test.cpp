/*
 * Drives the bridge's tcpOpen, tcpWrite and tcpClose requests against scripted printers on a
 * private LAN, then checks the answers, the socket events and the sockets a session still lists. A
 * test starts its printers, opens a session on an address and opens connections on that session;
 * the answer gives a socketId, which later writes, closes and events carry. SetUp cuts three time
 * limits to 500 ms so that a step left unanswered ends soon, and tests that close a session in
 * mid-step raise the limit first. Requests that must still be running while the test acts go
 * through start() and finish().
 */
#include "corvane/printer_lan/sockets.hpp"

#include <fstream>
#include <set>

#include "bridge_fixture.hpp"
#include "corvane/base64.hpp"
#include "corvane/printer_lan/validation.hpp"
#include "corvane/testing/lan_namespace.hpp"
#include "corvane/testing/lan_printer.hpp"

namespace corvane::printer_lan::testing {
namespace {

using corvane::testing::LanNamespace;
using corvane::testing::StreamPrinter;
using corvane::testing::StreamScript;
using Security = StreamScript::Security;
using Then = StreamScript::Then;

std::string text_of(const std::string& encoded) {
  const auto bytes = base64::decode_strict(encoded).value();
  return {bytes.begin(), bytes.end()};
}

// The kernel's neighbour table holds the address: a connection to it has
// at least begun to find the host.
bool asked_for(const std::string& address) {
  // Opened afresh on each call, so a caller that polls sees the table as it is now.
  std::ifstream table("/proc/net/arp");
  for (std::string line; std::getline(table, line);)
    if (line.starts_with(address + " ")) return true;
  return false;
}

// Stream printers on a private LAN of the test's own: TLS on 9883, plain TCP on 1883.
struct PrinterSockets : BridgeFixture {
  void SetUp() override {
    // Without a LAN the test is skipped, not failed. TearDown still runs after a skip, with no
    // printers to drop.
    auto made = LanNamespace::create();
    if (!made) GTEST_SKIP() << made.error().text;
    lan = std::move(*made);
    // The limits are set through pointers to members, so all three get the same 500 ms. Tests that
    // expect step_unfinished wait this long for it.
    for (auto limit : {&BridgeSettings::connect_limit, &BridgeSettings::handshake_limit,
                       &BridgeSettings::write_limit})
      state()->settings.*limit = std::chrono::milliseconds(500);
  }
  void TearDown() override {
    bind_account(app->states, std::nullopt);
    settle();
    // The printers go only after settle() has returned, so work that is still ending finds them
    // there.
    printers.clear();
  }
  // The returned reference stays good when more printers are added: the vector holds pointers, and
  // growing it moves those, not the printers.
  StreamPrinter& printer(std::uint16_t port, StreamScript script) {
    auto started = StreamPrinter::start(*lan, port, std::move(script), ca);
    EXPECT_TRUE(started.has_value()) << started.error().text;
    printers.push_back(std::move(*started));
    return *printers.back();
  }
  std::string open_on(const std::string& host, const std::string& protocol = "anycubic") {
    return json::parse(
        call(request("open", {{"host", host}, {"protocol", protocol}})))["sessionId"];
  }
  std::string open_printer(const std::string& protocol = "anycubic") {
    return open_on(lan->peer_address(), protocol);
  }
  // Port and tls are json, not a number and a bool, so that tests can also send the wrong types.
  std::string tcp_open(const std::string& session, json port, json tls) {
    return on(session, "tcpOpen", {{"port", std::move(port)}, {"tls", std::move(tls)}});
  }
  // A refusal comes back as plain text, not as an object. Parsing here doesn't throw, so such an
  // answer fails the expectation, shows its text and yields an empty id.
  std::string socket_of(const std::string& answer) {
    const auto parsed = json::parse(answer, nullptr, false);
    EXPECT_TRUE(parsed.is_object() && parsed.contains("socketId")) << answer;
    return parsed.is_object() ? parsed.value("socketId", "") : "";
  }
  // The "socket" payloads of one connection so far.
  std::vector<json> events_of(const std::string& socket) {
    // Events still queued on the fake loop are delivered first; without this the list could lag
    // behind what has already been posted.
    fakes.loop.drain();
    std::vector<json> payloads;
    for (const auto& event : fakes.windows.events())
      if (event.name == "printer-lan-event" && event.payload["type"] == "socket" &&
          event.payload["payload"]["socketId"] == socket)
        payloads.push_back(event.payload["payload"]);
    return payloads;
  }
  // Waits until "close" is the connection's last event. An event that followed the close would
  // keep this from coming true.
  bool closed(const std::string& socket) {
    return until([&] {
      const auto events = events_of(socket);
      return !events.empty() && events.back()["kind"] == "close";
    });
  }
  // Counts what the session itself lists, not what the events say, so a socket that was reported
  // closed but not removed would show.
  std::size_t open_sockets(const std::string& session) {
    return bridge()
        .sessions.at(session)
        ->sockets.with([](auto& map) { return map.size(); })
        .value();
  }

  // Declared before the printers, so it is destroyed after them: they were started on it.
  std::unique_ptr<LanNamespace> lan;
  std::vector<std::unique_ptr<StreamPrinter>> printers;
};

TEST_F(PrinterSockets, EachProtocolHasOnePortAndEncryption) {
  auto& tls = printer(9883, {Security::tls});
  printer(1883, {Security::plain});
  const std::string anycubic = open_printer();
  const std::string socket = socket_of(tcp_open(anycubic, 9883, true));
  EXPECT_EQ(socket.size(), 43u);
  // The printer notes the name once its side of the handshake is through.
  ASSERT_TRUE(until([&] { return !tls.server_names().empty(); }));
  // The name offered in the TLS handshake is the printer's address as the session was opened with
  // it.
  EXPECT_EQ(tls.server_names(), std::vector<std::string>{lan->peer_address()});
  struct Case {
    json port, tls;
  };
  // The pair must match in value and in type. 9883.0 equals 9883 as a number but is refused as a
  // float, and "true" is refused as a string.
  const Case refused[] = {{9883, false},  {1883, true},    {1883, false},   {9883, "true"},
                          {9883.0, true}, {nullptr, true}, {9883, nullptr}, {-9883, true}};
  for (const auto& c : refused)
    EXPECT_EQ(tcp_open(anycubic, c.port, c.tls), bad_tcp_target) << c.port << " " << c.tls;
  EXPECT_EQ(on(anycubic, "tcpOpen"), bad_tcp_target);

  const std::string cc2 = open_printer("elegoo-cc2");
  EXPECT_EQ(socket_of(tcp_open(cc2, 1883, false)).size(), 43u);
  EXPECT_EQ(tcp_open(cc2, 1883, true), bad_tcp_target);
  EXPECT_EQ(tcp_open(cc2, 9883, true), bad_tcp_target);
  // Counts after the refusals: each session lists just the one connection that was accepted.
  EXPECT_EQ(open_sockets(anycubic), 1u);
  EXPECT_EQ(open_sockets(cc2), 1u);
}

TEST_F(PrinterSockets, FailedConnectionsAreClosedAndNeverListed) {
  // Plain text where TLS is due.
  printer(9883, {Security::plain, "220 printer ready\r\n", Then::silent});
  const std::string session = open_printer();
  // The TCP connection itself succeeds here, so the refusal comes from the handshake and has its
  // own text.
  EXPECT_EQ(tcp_open(session, 9883, true), tls_failed);
  // Nothing listens on the test's side of the LAN.
  const std::string refused = open_on(lan->host_address());
  EXPECT_EQ(tcp_open(refused, 9883, true), connect_failed);
  // Nobody has the LAN's third address: the connection never comes about.
  const std::string nowhere =
      open_on(lan->peer_address().substr(0, lan->peer_address().size() - 1) + "3");
  // No host answers, so the attempt lasts until the 500 ms connect limit ends it. That gives
  // step_unfinished, where the refused connection above gave connect_failed.
  EXPECT_EQ(tcp_open(nowhere, 9883, true), step_unfinished);
  // The sizes are unsigned, so a sum of zero means that each of the three is zero.
  EXPECT_EQ(open_sockets(session) + open_sockets(refused) + open_sockets(nowhere), 0u);
}

TEST_F(PrinterSockets, ClosingTheSessionEndsAConnectionUnderWay) {
  // Raised from 500 ms so that the close ends the attempt before the limit can.
  state()->settings.connect_limit = std::chrono::seconds(30);
  // Only the last character is replaced: an address that ends in .2 would become one that ends in
  // .3.
  const std::string nowhere_address =
      lan->peer_address().substr(0, lan->peer_address().size() - 1) + "3";
  const std::string nowhere = open_on(nowhere_address);
  // Taken before the close, so that the last check can read the session's sockets without looking
  // it up in the bridge again.
  const auto listed = bridge().sessions.at(nowhere);
  const auto pending =
      start(request("tcpOpen", {{"sessionId", nowhere}, {"port", 9883}, {"tls", true}}));
  // The connect is under way once the kernel asks the LAN who has the
  // address (taking a permit to look would race the connect for it).
  ASSERT_TRUE(until([&] { return asked_for(nowhere_address); }));
  EXPECT_EQ(on(nowhere, "close"), "null");
  // The text tells what ended the connect: a limit that ran out would have given step_unfinished.
  EXPECT_EQ(finish(pending), session_closed);
  EXPECT_EQ(listed->sockets.with([](auto& map) { return map.size(); }).value(), 0u);
}

TEST_F(PrinterSockets, ASessionClosedBeforeTheConnectNeverConnects) {
  auto& listening = printer(9883, {Security::tls});
  const std::string session = open_printer();
  // Closed after the request found it, before its connect began.
  const auto listed = bridge().sessions.at(session);
  close_session(*listed);
  const json members = {{"port", 9883}, {"tls", true}};
  // Called directly with the session already in hand, which skips the lookup a request would make.
  // The name is qualified because the fixture's own tcp_open hides it here.
  const auto opened = printer_lan::tcp_open(*app, listed, members, state()->settings);
  ASSERT_FALSE(opened.has_value()) << opened->dump();
  EXPECT_EQ(opened.error().text, session_closed);
  EXPECT_EQ(listed->sockets.with([](auto& map) { return map.size(); }).value(), 0u);
  // The printer was listening, so a connection attempt would have been counted. None was made at
  // all, rather than made and then dropped.
  EXPECT_EQ(listening.connections(), 0u);
}

TEST_F(PrinterSockets, AnUnansweredHandshakeRunsOutAndClosingEndsIt) {
  auto& silent = printer(9883, {Security::silent_handshake});
  const std::string session = open_printer();
  // The printer takes the connection but leaves the handshake unanswered, so the 500 ms handshake
  // limit runs out, not the connect limit.
  EXPECT_EQ(tcp_open(session, 9883, true), step_unfinished);
  state()->settings.handshake_limit = std::chrono::seconds(30);
  const auto pending =
      start(request("tcpOpen", {{"sessionId", session}, {"port", 9883}, {"tls", true}}));
  // The first attempt is counted too, so 2 means that the second one has reached the printer and
  // has its handshake still ahead.
  ASSERT_TRUE(until([&] { return silent.connections() == 2; }));
  EXPECT_EQ(on(session, "close"), "null");
  EXPECT_EQ(finish(pending), session_closed);
}

TEST_F(PrinterSockets, FourConnectionsAtMostAndIdsAreNeverReused) {
  printer(9883, {Security::tls});
  const std::string session = open_printer();
  std::set<std::string> ids;
  for (int i = 0; i < 4; ++i) ids.insert(socket_of(tcp_open(session, 9883, true)));
  EXPECT_EQ(tcp_open(session, 9883, true), too_many_sockets);
  // The set is sorted, so this is the id that sorts first, not necessarily the connection opened
  // first.
  EXPECT_EQ(on(session, "tcpClose", {{"socketId", *ids.begin()}}), "null");
  // Waited for before the next open, which needs the place this connection gives up.
  ASSERT_TRUE(closed(*ids.begin()));
  // Closing an id that the session doesn't know answers the same as closing a real one.
  EXPECT_EQ(on(session, "tcpClose", {{"socketId", "unknown"}}), "null");
  ids.insert(socket_of(tcp_open(session, 9883, true)));
  // The closed connection's id is still in the set, and a repeated id would not have added an
  // entry. Five entries therefore mean five different ids, while only four connections are open.
  EXPECT_EQ(ids.size(), 5u);
  EXPECT_EQ(open_sockets(session), 4u);
}

TEST_F(PrinterSockets, AConnectionThePrinterEndsFreesItsPlace) {
  printer(9883, {Security::tls, "", Then::silent, "bye"});
  const std::string session = open_printer();
  std::vector<std::string> ids;
  for (int i = 0; i < 4; ++i) ids.push_back(socket_of(tcp_open(session, 9883, true)));
  EXPECT_EQ(tcp_open(session, 9883, true), too_many_sockets);
  // Only ids[1] is sent the "bye" from the printer's script, so the other three connections stay
  // open.
  EXPECT_EQ(on(session, "tcpWrite", {{"socketId", ids[1]}, {"dataBase64", base64_of("bye")}}),
            "null");
  ASSERT_TRUE(closed(ids[1]));
  // An orderly end gives a lone close, with no error event before it.
  EXPECT_EQ(events_of(ids[1]), (std::vector<json>{{{"socketId", ids[1]}, {"kind", "close"}}}));
  EXPECT_EQ(socket_of(tcp_open(session, 9883, true)).size(), 43u);
  // Just one place came free: four less one, plus the new connection, is four again.
  EXPECT_EQ(tcp_open(session, 9883, true), too_many_sockets);
  EXPECT_EQ(on(session, "tcpWrite", {{"socketId", ids[1]}, {"dataBase64", base64_of("x")}}),
            no_such_socket);
}

TEST_F(PrinterSockets, WhatThePrinterSendsArrivesInOrderAndTheEndOnce) {
  std::string burst(100'000, '\0');
  // Byte i is i * 7 modulo 256: byte 37 is 259 - 256 = 3. As 7 is odd, all 256 values occur before
  // the pattern repeats, zero bytes and bytes above 127 among them, so lost, swapped or altered
  // data shows.
  for (std::size_t i = 0; i < burst.size(); ++i) burst[i] = static_cast<char>(i * 7);
  printer(1883, {Security::plain, burst, Then::close});
  printer(9883, {Security::tls, "", Then::reset});
  const std::string cc2 = open_printer("elegoo-cc2");
  const std::string burst_socket = socket_of(tcp_open(cc2, 1883, false));
  ASSERT_TRUE(closed(burst_socket));
  const auto events = events_of(burst_socket);
  std::string arrived;
  // Leaves out the last event, the close. Written as i + 1 < size because size - 1 would wrap
  // around on an empty list.
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["kind"], "data");
    const std::string piece = text_of(events[i]["dataBase64"]);
    EXPECT_LE(piece.size(), socket_piece);
    arrived += piece;
  }
  // At least two pieces of data and the close: the burst really was split, so the order of the
  // pieces was tested.
  EXPECT_GE(events.size(), 3u);
  EXPECT_EQ(arrived, burst);
  EXPECT_EQ(events.back(), json({{"socketId", burst_socket}, {"kind", "close"}}));
  EXPECT_EQ(on(cc2, "tcpWrite", {{"socketId", burst_socket}, {"dataBase64", base64_of("x")}}),
            no_such_socket);

  const std::string anycubic = open_printer();
  const std::string reset_socket = socket_of(tcp_open(anycubic, 9883, true));
  ASSERT_TRUE(closed(reset_socket));
  // A reset is told as an error and then a close, so a page that waits for the close alone still
  // learns of the end.
  EXPECT_EQ(events_of(reset_socket),
            (std::vector<json>{{{"socketId", reset_socket}, {"kind", "error"}},
                               {{"socketId", reset_socket}, {"kind", "close"}}}));
}

TEST_F(PrinterSockets, WritesCarryUpToOnePieceAndNeverInterleave) {
  auto& echo = printer(1883, {Security::plain, "", Then::silent});
  const std::string session = open_printer("elegoo-cc2");
  const std::string socket = socket_of(tcp_open(session, 1883, false));
  // A write without data is answered like one that succeeded. The byte count checked below shows
  // that it sent nothing.
  EXPECT_EQ(on(session, "tcpWrite", {{"socketId", socket}}), "null");
  const std::string piece(socket_piece, 'w');
  std::vector<corvane::testing::PendingCall> writes;
  // Three writes are started before any is finished. Each fills a whole piece with its own letter,
  // so that mixed bytes can be told apart.
  for (const char fill : {'a', 'b', 'c'})
    writes.push_back(
        start(request("tcpWrite", {{"sessionId", session},
                                   {"socketId", socket},
                                   {"dataBase64", base64_of(std::string(socket_piece, fill))}})));
  for (const auto& write : writes) EXPECT_EQ(finish(write), "null");
  // One byte over the limit; the three writes above were exactly at it.
  EXPECT_EQ(on(session, "tcpWrite", {{"socketId", socket}, {"dataBase64", base64_of(piece + "w")}}),
            body_too_long);
  EXPECT_EQ(on(session, "tcpWrite", {{"socketId", "other"}, {"dataBase64", base64_of("x")}}),
            no_such_socket);
  // An answered write need not have been read by the printer yet, so the test waits for the full
  // count.
  ASSERT_TRUE(until([&] { return echo.received().size() == 3 * socket_piece; }));
  const std::string received = echo.received();
  // Each piece is compared with its own first byte repeated. The writes may arrive in any order, b
  // before a for instance, but a piece that holds two letters fails.
  for (std::size_t at = 0; at < received.size(); at += socket_piece)
    EXPECT_EQ(received.substr(at, socket_piece), std::string(socket_piece, received[at]));
}

TEST_F(PrinterSockets, AFailedWriteSaysSoAndLeavesTheConnectionOpen) {
  printer(1883, {Security::plain, "hello", Then::stall});
  const std::string session = open_printer("elegoo-cc2");
  const std::string socket = socket_of(tcp_open(session, 1883, false));
  const std::vector<json> hello{
      {{"socketId", socket}, {"kind", "data"}, {"dataBase64", base64_of("hello")}}};
  // Waits for the greeting, so that the list compared after the failed writes is already complete.
  ASSERT_TRUE(until([&] { return events_of(socket) == hello; }));
  // The stream's sending side goes, as it does when a connection ends; its
  // reading side stays, so the reading task keeps the connection listed.
  ASSERT_TRUE(bridge().sessions.at(session)->sockets.with(
      [&](auto& map) { map.at(socket)->shutdown_writer(); }));
  const json members = {{"socketId", socket}, {"dataBase64", base64_of("x")}};
  EXPECT_EQ(on(session, "tcpWrite", members), write_failed);
  // The same answer a second time shows that the first failure did not take the connection off the
  // list; otherwise this would be no_such_socket.
  EXPECT_EQ(on(session, "tcpWrite", members), write_failed) << "the page decides what to do";
  EXPECT_EQ(open_sockets(session), 1u);
  // The failure is told in the write's answer alone: no error or close event was added.
  EXPECT_EQ(events_of(socket), hello);
  EXPECT_EQ(on(session, "tcpClose", {{"socketId", socket}}), "null");
  EXPECT_TRUE(closed(socket));
}

TEST_F(PrinterSockets, APrinterThatStopsReadingRunsTheWriteOutAndClosingEndsIt) {
  printer(1883, {Security::plain, "", Then::stall});
  const std::string session = open_printer("elegoo-cc2");
  const std::string first = socket_of(tcp_open(session, 1883, false));
  const std::string second = socket_of(tcp_open(session, 1883, false));
  const json members = {{"socketId", first},
                        {"dataBase64", base64_of(std::string(socket_piece, 's'))}};
  std::string outcome = "null";
  // The first writes succeed because the buffers on the way take them in. Once these are full, a
  // write waits until the 500 ms limit ends it. The bound of 1000 keeps the loop finite.
  for (int i = 0; i < 1000 && outcome == "null"; ++i) outcome = on(session, "tcpWrite", members);
  EXPECT_EQ(outcome, step_unfinished);
  // The connection stays; a write that waits for the printer ends with the session.
  EXPECT_EQ(open_sockets(session), 2u);
  // Raised so that the write started next is ended by the close and not by its limit.
  state()->settings.write_limit = std::chrono::seconds(30);
  json waiting = members;
  waiting["sessionId"] = session;
  // The test holds three permits, so a write is under way while the fourth is
  // gone; one that still holds it a while later waits for the printer.
  const auto listed = bridge().sessions.at(session);
  std::vector<OperationPermit> held;
  for (int i = 0; i < 3; ++i) held.push_back(listed->try_permit().value());
  // Looking takes the permit when it is free and gives it back at once. A true answer therefore
  // means that something else holds the fourth permit.
  const auto writing = [&] { return !listed->try_permit().has_value(); };
  std::optional<corvane::testing::PendingCall> pending;
  // A write may still be answered, for instance when the buffers had some room left. Such a write
  // is finished and another is tried, up to 100 times.
  for (int attempt = 0; attempt < 100 && !pending; ++attempt) {
    corvane::testing::PendingCall write = start(request("tcpWrite", waiting));
    // First waits until the write holds the permit or is already answered. It counts as waiting
    // only if it holds the permit then, has no answer 50 ms later and holds the permit still.
    const bool waits =
        until([&] {
          return writing() || write.wait(nullptr, std::chrono::milliseconds(0)).has_value();
        }) &&
        writing() && !write.wait(nullptr, std::chrono::milliseconds(50)).has_value() && writing();
    if (waits)
      pending = write;
    else
      EXPECT_EQ(finish(write), "null");
  }
  ASSERT_TRUE(pending.has_value());
  held.clear();
  EXPECT_EQ(on(session, "close"), "null");
  // Neither the 30 s limit nor the stalled printer ends the write: its answer names the closed
  // session.
  EXPECT_EQ(finish(*pending), session_closed);
  EXPECT_TRUE(closed(first));
  // The second connection never carried a write, yet it is closed and reported with the session.
  EXPECT_TRUE(closed(second));
}

}  // namespace
}  // namespace corvane::printer_lan::testing
