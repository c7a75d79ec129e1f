/*
 * Serves listed print files over HTTP to a printer on the test LAN and compares the answers byte
 * for byte, heads included. A test lists a file in a session, starts a server with "serveFile",
 * takes host, port and path from the returned URL and sends raw requests from the printer's side.
 * Refused starts are tested without the LAN, by replacing the lookup of the local address. The
 * later tests cover how servers end: by a new start, a stopped file or a closed session. An empty
 * reply means the connection was closed without an answer.
 */
#include "corvane/printer_lan/pull_server.hpp"

#include "pull_fixture.hpp"

namespace corvane::printer_lan::testing {
namespace {

using corvane::testing::RawHttpClient;

// Compared as exact text, so the order and spelling of the header lines count as well.
const std::string full_head =
    "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 1000\r\n"
    "Accept-Ranges: bytes\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
const std::string unsatisfiable =
    "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */1000\r\nContent-Length: "
    "0\r\nConnection: close\r\n\r\n";

// Takes a half-open range, while Content-Range names the last byte: partial(800, 1000) gives
// "bytes 800-999/1000", a length of 200 and those 200 bytes.
std::string partial(std::size_t start, std::size_t end) {
  return "HTTP/1.1 206 Partial Content\r\nContent-Type: application/octet-stream\r\n"
         "Content-Length: " +
         std::to_string(end - start) + "\r\nAccept-Ranges: bytes\r\nContent-Range: bytes " +
         std::to_string(start) + "-" + std::to_string(end - 1) +
         "/1000\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" +
         thousand_bytes().substr(start, end - start);
}

// The start's refusals, with the local address toward the printer made up.
using ServeFileStart = PullFiles;

TEST_F(ServeFileStart, RefusesWhatCannotBeServed) {
  const std::string cc2 = json::parse(
      call(request("open", {{"host", "192.168.1.20"}, {"protocol", "elegoo-cc2"}})))["sessionId"];
  add_file(cc2, "f1", "x");
  // The file is listed, so the refusal comes from the session's protocol alone.
  EXPECT_EQ(serve(cc2, "f1"), pull_unsupported);

  const std::string session = open();
  add_file(session, "f1", thousand_bytes());
  EXPECT_EQ(serve(session, "nothing"), no_such_file);
  EXPECT_EQ(on(session, "serveFile", {{"fileId", 7}}), bad_parameters);

  std::string local;
  std::string asked_toward;
  // Stands in for the lookup and notes the address it was asked about. An empty `local` makes it
  // fail, and later steps change `local` to give other addresses without replacing it again.
  state()->settings.local_address_toward = [&](const std::string& printer) -> Result<std::string> {
    asked_toward = printer;
    if (local.empty()) return fail("no route to host");
    return local;
  };
  EXPECT_EQ(serve(session, "f1"), printer_network_unknown);
  EXPECT_EQ(asked_toward, "192.168.1.20");
  for (const char* address : {"127.0.0.1", "127.8.9.10", "0.0.0.0", "::1", "fe80::1", "10.0.0"}) {
    local = address;
    EXPECT_EQ(serve(session, "f1"), network_cannot_serve) << address;
  }
  // An address of no interface here: the listener cannot be opened on it.
  local = "192.0.2.77";
  EXPECT_EQ(serve(session, "f1"), cannot_serve_file);
  // After all the refusals no half-started server is left in the session's list.
  EXPECT_TRUE(session_of(session)
                  ->pull_servers.with([](auto& servers) { return servers.empty(); })
                  .value());
}

TEST_F(PullLan, ServesTheFileToThePrinterAtItsHostAddress) {
  std::string session;
  const PullUrl url = served_thousand(&session);
  EXPECT_EQ(url.host, lan->host_address()) << "the desktop's address on the printer's network";
  EXPECT_NE(url.port, 0);
  EXPECT_EQ(get(url), full_head + thousand_bytes());
  // HEAD gets the same head, with the length of the body it leaves out.
  EXPECT_EQ(get(url, "", "HEAD"), full_head);
  // A request in HTTP/1.0 without a Host line is served too, and the answer still says HTTP/1.1.
  EXPECT_EQ(exchange(url, "GET " + url.path + " HTTP/1.0\r\n\r\n"), full_head + thousand_bytes());
}

TEST_F(PullLan, AnswersSingleRanges) {
  const PullUrl url = served_thousand();
  // A range that covers the whole file is still answered with 206, not 200. The header's name
  // matches in any case, and blanks around the value are dropped.
  const std::pair<std::string, std::string> cases[] = {
      {"Range: bytes=0-\r\n", partial(0, 1000)},
      {"Range: bytes=-200\r\n", partial(800, 1000)},
      {"Range: bytes=-5000\r\n", partial(0, 1000)},
      {"Range: bytes=990-5000\r\n", partial(990, 1000)},
      {"Range: bytes=+5-9\r\n", partial(5, 10)},
      {"rANGE:   bytes=5-9 \t\r\n", partial(5, 10)},
      {"X-Other: 1\r\nRange: bytes=0-0\r\nAccept: */*\r\n", partial(0, 1)},
  };
  for (const auto& [headers, expected] : cases) EXPECT_EQ(get(url, headers), expected) << headers;
  // The expected text is the 206 answer with its 200 body bytes cut off, so only the head remains.
  EXPECT_EQ(get(url, "Range: bytes=-200\r\n", "HEAD"),
            partial(800, 1000).substr(0, partial(800, 1000).size() - 200));
}

TEST_F(PullLan, AnUnsatisfiableRangeGets416AndTheConnectionCloses) {
  const PullUrl url = served_thousand();
  // Unlike the header's name, the unit has to be in lower case: "Bytes=0-" is refused.
  for (const char* value : {"bytes=1000-", "bytes=5-2", "bytes=0-1,5-6", "bytes=-0", "bytes=-",
                            "Bytes=0-", "items=0-1"})
    EXPECT_EQ(get(url, std::string("Range: ") + value + "\r\n"), unsatisfiable) << value;
}

TEST_F(PullLan, BadRequestsAreClosedWithoutAnAnswer) {
  const PullUrl url = served_thousand();
  const std::string& path = url.path;
  // The path has to match exactly, without a query, and the method is case-sensitive. Two Range
  // headers are refused even when they agree. The last long header has no end at all, so the limit
  // has to apply while the head is still coming in.
  const std::string refused[] = {
      "GET " + path + "?x=1 HTTP/1.1\r\n\r\n",
      "GET /" + std::string(43, 'a') + " HTTP/1.1\r\n\r\n",
      "GET / HTTP/1.1\r\n\r\n",
      "POST " + path + " HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
      "get " + path + " HTTP/1.1\r\n\r\n",
      "GET " + path + " HTTP/2\r\n\r\n",
      "GET " + path + " HTTP/1.1 extra\r\n\r\n",
      "GET " + path + "\r\n\r\n",
      "GET " + path + " HTTP/1.1\r\nRange: bytes=0-1\r\nrange: bytes=0-1\r\n\r\n",
      "GET " + path + " HTTP/1.1\r\nno colon here\r\n\r\n",
      "GET " + path + " HTTP/1.1\r\nX-Name: \xff\xfe\r\n\r\n",
      "GET " + path + " HTTP/1.1\r\nX-Long: " + std::string(8192, 'a') + "\r\n\r\n",
      "GET " + path + " HTTP/1.1\r\nX-Long: " + std::string(20000, 'a'),
      "GET " + path + " HTTP/1.1\r\n",  // the head never ends: the printer stops sending
      "",
  };
  for (const auto& request : refused) {
    auto client = RawHttpClient::from_lan(*lan, url.host, url.port);
    ASSERT_TRUE(client) << client.error().text;
    (*client)->send(request);
    (*client)->end_sending();
    EXPECT_EQ((*client)->receive_all(), "") << request.substr(0, 80);
  }
  // A head of exactly 8,192 bytes is still read.
  const std::string start = "GET " + path + " HTTP/1.1\r\nX-Fill: ";
  // The 4 is the closing "\r\n\r\n". With a path of 44 characters `start` has 67, so the fill is
  // 8,121 and the head exactly 8,192.
  const std::string fill(8192 - start.size() - 4, 'f');
  EXPECT_EQ(exchange(url, start + fill + "\r\n\r\n"), full_head + thousand_bytes());
}

TEST_F(PullLan, OnlyThePrinterIsServedAndASilentHeadRunsOutOfTime) {
  state()->settings.pull_head_limit = std::chrono::milliseconds(100);
  const PullUrl url = served_thousand();
  // The URL is right in every part; only the address the connection comes from differs.
  auto stranger = RawHttpClient::from_here(url.host, url.port);
  ASSERT_TRUE(stranger) << stranger.error().text;
  (*stranger)->send("GET " + url.path + " HTTP/1.1\r\n\r\n");
  EXPECT_EQ((*stranger)->receive_all(), "") << "a connection from another address";

  // This client neither finishes its head nor ends its sending, so only the 100 ms limit can close
  // the connection.
  auto slow = RawHttpClient::from_lan(*lan, url.host, url.port);
  ASSERT_TRUE(slow) << slow.error().text;
  (*slow)->send("GET " + url.path);
  EXPECT_EQ((*slow)->receive_all(), "") << "a head that stops coming";
  // Neither of the two closed connections stopped the server for the printer.
  EXPECT_EQ(get(url), full_head + thousand_bytes());
}

TEST_F(PullLan, AFifthConnectionIsClosedWhileFourAreServed) {
  // The four wait for their heads while the fifth comes and goes.
  state()->settings.pull_head_limit = std::chrono::minutes(2);
  const PullUrl url = served_thousand();
  std::vector<std::unique_ptr<RawHttpClient>> first;
  for (int i = 0; i < 4; ++i) {
    auto client = RawHttpClient::from_lan(*lan, url.host, url.port);
    ASSERT_TRUE(client) << client.error().text;
    first.push_back(std::move(*client));
  }
  auto fifth = RawHttpClient::from_lan(*lan, url.host, url.port);
  ASSERT_TRUE(fifth) << fifth.error().text;
  EXPECT_EQ((*fifth)->receive_all(), "") << "closed before it asked anything";
  for (auto& client : first) {
    // The first four still get their answers after the fifth was turned away.
    client->send("GET " + url.path + " HTTP/1.1\r\nRange: bytes=-200\r\n\r\n");
    EXPECT_EQ(client->receive_all(), partial(800, 1000));
  }
  EXPECT_EQ(get(url), full_head + thousand_bytes()) << "their places are free again";
}

TEST_F(PullLan, ProgressIsTheCoveredPrefix) {
  const std::string session = open_printer();
  add_file(session, "f1", thousand_bytes());
  struct Order {
    std::string id;
    std::vector<std::string> ranges;
    std::uint64_t last;
  };
  // Progress counts only bytes covered without a gap from the start. Back first, 500-999 alone
  // counts as 0, and adding 0-499 joins both to 1000. Without the front half it stays at 0.
  const Order orders[] = {{"front-first", {"bytes=0-499", "bytes=500-999"}, 1000},
                          {"back-first", {"bytes=500-999", "bytes=0-499"}, 1000},
                          {"back-only", {"bytes=500-999"}, 0}};
  for (const auto& order : orders) {
    // Each order starts the file's server anew under its own id, so coverage from the order before
    // does not count and progress_of() can tell the events apart.
    const auto url = pull_url_of(serve(session, "f1", order.id));
    ASSERT_TRUE(url);
    for (const auto& range : order.ranges) get(*url, "Range: " + range + "\r\n");
    const auto events = progress_of(order.id);
    ASSERT_FALSE(events.empty()) << order.id;
    EXPECT_EQ(events.back(), (json{{"id", order.id}, {"bytes", order.last}, {"total", 1000}}))
        << order.id;
    // Here each event has to say 0, not just the last one.
    if (order.last == 0) {
      for (const auto& event : events) EXPECT_EQ(event["bytes"], 0);
    }
  }
}

TEST_F(PullLan, AFileThatShrankEndsWithAShortBody) {
  std::string session;
  const PullUrl url = served_thousand(&session);
  // Cut after the start: the head still promises the listed 1,000 bytes, but the body ends after
  // the 600 that are left.
  fs::resize_file(session_of(session)->folder() / "f1", 600);
  EXPECT_EQ(get(url), full_head + thousand_bytes().substr(0, 600));
}

TEST_F(PullLan, ANewStartReplacesTheServerAndAFailedOneStillStopsIt) {
  std::string session;
  const PullUrl old_url = served_thousand(&session);
  const auto new_url = pull_url_of(serve(session, "f1"));
  ASSERT_TRUE(new_url);
  // Each start makes a new path, so the old URL does not lead to the new server.
  EXPECT_NE(new_url->path, old_url.path);
  EXPECT_EQ(get(old_url), "");
  EXPECT_EQ(get(*new_url), full_head + thousand_bytes());

  state()->settings.local_address_toward = [](const std::string&) -> Result<std::string> {
    return fail("no route");
  };
  EXPECT_EQ(serve(session, "f1"), printer_network_unknown);
  EXPECT_EQ(get(*new_url), "") << "stopped before the start failed";
}

TEST_F(PullLan, AServerRegisteredAfterTheSessionClosedIsRefused) {
  const std::string session = open_printer();
  add_file(session, "f1", thousand_bytes());
  state()->settings.local_address_toward = [&](const std::string&) -> Result<std::string> {
    // The lookup runs after the start has found its file and before its server is listed. A close
    // at this point has no server to stop, so listing the server has to notice that the session is
    // gone.
    EXPECT_TRUE(close_listed_session(*state(), session, session_of(session)));
    return lan->host_address();
  };
  // The session's print files went with it; the start holds its file already.
  EXPECT_EQ(serve(session, "f1"), session_closed);
}

TEST_F(PullLan, StoppingEndsRunningTransfersAndDeletesTheFile) {
  const std::string session = open_printer();
  // 16 MiB, meant to be far more than the connection takes in while the client is not reading, so
  // the transfer is still running when the stop comes.
  const std::string big(16 << 20, 'b');
  const fs::path file = add_file(session, "big", big);
  const auto url = pull_url_of(serve(session, "big"));
  ASSERT_TRUE(url);
  // A printer that reads slowly holds the server in its writes.
  auto slow = RawHttpClient::from_lan(*lan, url->host, url->port, 4096);
  ASSERT_TRUE(slow) << slow.error().text;
  (*slow)->send("GET " + url->path + " HTTP/1.1\r\n\r\n");
  // Reading the beginning proves that the transfer has started before the file is stopped.
  const std::string head = (*slow)->receive(100);
  ASSERT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\n")) << head;

  EXPECT_EQ(on(session, "stopFile", {{"fileId", "big"}}), "null");
  EXPECT_FALSE(fs::exists(file));
  // Bytes already on their way may still arrive after the stop, so the total is only required to
  // be less than the file.
  const std::string rest = (*slow)->receive_all();
  EXPECT_LT(head.size() + rest.size(), big.size()) << "the transfer ended before the file did";
  EXPECT_EQ(get(*url), "");
}

TEST_F(PullLan, ClosingTheSessionStopsEveryServer) {
  const std::string session = open_printer();
  add_file(session, "f1", thousand_bytes());
  add_file(session, "f2", thousand_bytes());
  // A session can have several servers, one for each file; only a new start for the same file
  // replaces one.
  const auto first = pull_url_of(serve(session, "f1"));
  const auto second = pull_url_of(serve(session, "f2"));
  ASSERT_TRUE(first && second);
  // Shows that the URL worked before the close, so the empty answer afterwards comes from closing.
  EXPECT_EQ(get(*second), full_head + thousand_bytes());
  EXPECT_EQ(on(session, "close"), "null");
  EXPECT_EQ(get(*first), "");
  EXPECT_EQ(get(*second), "");
}

}  // namespace
}  // namespace corvane::printer_lan::testing
