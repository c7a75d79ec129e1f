/*
 * Checks the client that sends one JSON request line to the daemon's Unix socket and turns the
 * reply into an exit status, a printed result or a prefixed error. Most tests start a scripted
 * peer, call through `run()`, then compare status, standard output and standard error whole. The
 * peer also keeps the request, so the sent bytes can be compared too. Calls whose answer or
 * failure should come at once get a one-hour deadline, so that a wrong wait shows as a hang; only
 * the test for silent peers lets a short one expire.
 */
#include <gaitd/tools/service_client.hpp>

#include <json/reader.hpp>
#include <testing/temp_folder.hpp>

#include "never_reached.hpp"
#include "testing/unix_peer.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace {

using testing::address_of;
using testing::answering;
using testing::wait_for_close;
using testing::write_all;
using Peer = testing::UnixPeer;
namespace client = gaitd::service_client;
using namespace std::chrono_literals;

using gaitd_test::kNeverReached;

// What one call left behind. The status starts at -1, a value no test expects, so an unset one
// cannot pass for a result.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Collects both streams of one call in memory. Without an explicit deadline the client's own
// default applies.
Outcome run(const client::ServiceCall& call,
            std::chrono::milliseconds deadline = client::kDeadline) {
  std::ostringstream out;
  std::ostringstream err;
  int status = client::call(call, out, err, deadline);
  return {status, out.str(), err.str()};
}

constexpr std::string_view kPrefix = "gaitd service request failed: ";

TEST(ServiceClient, RequestLinesOfTheSubcommands) {
  // Only the text of the requests is built here; nothing connects to this path.
  const std::filesystem::path s = "/run/gaitd.sock";
  EXPECT_EQ(
      client::request_line(client::enable_policy(s)),
      "{\"id\":1,\"jsonrpc\":\"2.0\",\"method\":\"robot.enable\",\"params\":{\"on\":true}}\n");
  EXPECT_EQ(
      client::request_line(client::disable_policy(s)),
      "{\"id\":1,\"jsonrpc\":\"2.0\",\"method\":\"robot.enable\",\"params\":{\"on\":false}}\n");
  EXPECT_EQ(client::request_line(client::relax(s)),
            "{\"id\":1,\"jsonrpc\":\"2.0\",\"method\":\"robot.relax\",\"params\":{}}\n");
  EXPECT_EQ(client::request_line(client::init(s)),
            "{\"id\":1,\"jsonrpc\":\"2.0\",\"method\":\"robot.init\",\"params\":{}}\n");
  // params written unchanged, inner objects in ascending key order
  auto params = json::parse(R"({"b":[1,{"z":null,"a":2.5}],"a":"x"})");
  ASSERT_TRUE(params);
  // A call is a socket path, a method name and a parameter value, so a method without a helper
  // function can be sent as well.
  EXPECT_EQ(client::request_line({s, "robot.x", *params}),
            "{\"id\":1,\"jsonrpc\":\"2.0\",\"method\":\"robot.x\",\"params\":"
            "{\"a\":\"x\",\"b\":[1,{\"a\":2.5,\"z\":null}]}}\n");
  EXPECT_EQ(client::kDeadline, 5s);
}

TEST(ServiceClient, WritesTheRequestAndPrintsTheResult) {
  // The reply has `reason` before `accepted`; the printed result has them in ascending key order
  // and indented by two spaces.
  Peer peer(answering(R"({"id":1,"jsonrpc":"2.0","result":{"reason":null,"accepted":true}})"
                      "\n"));
  auto r = run(client::enable_policy(peer.path()));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "{\n  \"accepted\": true,\n  \"reason\": null\n}\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(
      peer.request(),
      "{\"id\":1,\"jsonrpc\":\"2.0\",\"method\":\"robot.enable\",\"params\":{\"on\":true}}\n");
}

TEST(ServiceClient, JudgesTheReply) {
  struct Case {
    std::string reply;
    int status;
    std::string out;
    std::string err;  // after the prefix; empty: nothing on stderr
  };
  // A refusal still prints its result on standard output, so the reason reaches the user, while
  // the status and standard error report the failure.
  const std::string refused = "{\n  \"accepted\": false,\n  \"reason\": \"r\"\n}\n";
  // Two rules are easy to break here. Only a boolean false in `accepted` counts as a refusal, so
  // `"false"` and 0 succeed. And an `error` member fails the call by being present, even when its
  // value is null.
  const Case cases[] = {
      {R"({"id":1,"result":{"accepted":false,"reason":"r"}})"
       "\n",
       1, refused, "service refused request"},
      // success unless "accepted" is the boolean false
      {"{\"result\":{}}\n", 0, "{}\n", ""},
      {"{\"result\":null}\n", 0, "null\n", ""},
      {"{\"result\":{\"accepted\":\"false\"}}\n", 0, "{\n  \"accepted\": \"false\"\n}\n", ""},
      {"{\"result\":{\"accepted\":0}}\n", 0, "{\n  \"accepted\": 0\n}\n", ""},
      {"{\"result\":[false]}\n", 0, "[\n  false\n]\n", ""},
      // the id is not compared; a "\r" before the line feed is dropped
      {"{\"id\":7,\"result\":5}\r\n", 0, "5\n", ""},
      // only the first line counts
      {"{\"result\":1}\n{\"error\":2}\n", 0, "1\n", ""},
      // the error wins over a result
      {R"({"result":{"accepted":true},"error":{"message":"no","code":-32601}})"
       "\n",
       1, "", R"(error reply: {"code":-32601,"message":"no"})"},
      {"{\"error\":null}\n", 1, "", "error reply: null"},
      {"{\"id\":1}\n", 1, "", "missing result"},
      {"[1,2]\n", 1, "", "missing result"},
      {"\n", 1, "", "invalid reply: " + json::parse("").error().text},
      {"{\"result\":tru}\n", 1, "",
       "invalid reply: " + json::parse("{\"result\":tru}").error().text},
  };
  for (const Case& c : cases) {
    Peer peer(answering(c.reply));
    // These replies are complete lines, so the verdict must come from the reply and not from the
    // deadline.
    auto r = run(client::relax(peer.path()), kNeverReached);
    EXPECT_EQ(r.status, c.status) << c.reply;
    EXPECT_EQ(r.out, c.out) << c.reply;
    // The prefix and the line feed belong to each failure, so the table holds only the part
    // between them.
    EXPECT_EQ(r.err, c.err.empty() ? "" : std::string(kPrefix) + c.err + "\n") << c.reply;
  }
}

// The client must keep reading until the line feed, however many reads that takes.
TEST(ServiceClient, ReadsALongReplyArrivingInChunks) {
  const std::string reason(20000, 'x');
  // 38 bytes before the reason, 20000 of reason and 4 after it make 20042 bytes.
  const std::string reply = R"({"result":{"accepted":false,"reason":")" + reason + "\"}}\n";
  Peer peer([reply](int fd, Peer& p) {
    p.take_request(fd);
    // Pieces of 997 bytes give 21 writes, the last one 102 bytes long. The line feed is in that
    // last piece, so the reply cannot be parsed earlier.
    for (std::size_t at = 0; at < reply.size(); at += 997) write_all(fd, reply.substr(at, 997));
  });
  auto r = run(client::relax(peer.path()), kNeverReached);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "{\n  \"accepted\": false,\n  \"reason\": \"" + reason + "\"\n}\n");
  EXPECT_EQ(r.err, std::string(kPrefix) + "service refused request\n");
}

TEST(ServiceClient, PeerThatClosesBeforeAnswering) {
  // Depending on timing, the second peer makes the client fail while writing or while reading.
  // Both must end in the same message, and the write must not kill the process with SIGPIPE.
  const Peer::Act closers[] = {
      [](int fd, Peer& p) { p.take_request(fd); },
      // gone before the request was even read
      [](int, Peer&) {},
  };
  for (const auto& close : closers) {
    Peer peer(close);
    auto r = run(client::relax(peer.path()), kNeverReached);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string(kPrefix) + "service closed socket\n");
  }
}

// The deadline covers the whole exchange: a reply that has begun but lacks its line feed does not
// count as an answer.
TEST(ServiceClient, PeerThatNeverAnswersRunsIntoTheDeadline) {
  for (const Peer::Act& silent : {Peer::Act([](int fd, Peer&p) {
                                    p.take_request(fd);
                                    // Keeps the connection open until the client gives up;
                                    // returning earlier would turn this into the closed-socket
                                    // case.
                                    wait_for_close(fd);
                                  }),
                                  // half a line, then nothing
                                  Peer::Act([](int fd, Peer&p) {
                                    p.take_request(fd);
                                    write_all(fd, "{\"result\":");
                                    wait_for_close(fd);
                                  })}) {
    Peer peer(silent);
    auto r = run(client::relax(peer.path()), 200ms);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The message names the deadline that was passed in, here 200 ms.
    EXPECT_EQ(r.err, std::string(kPrefix) + "timed out: no complete exchange within 200 ms\n");
  }
}

TEST(ServiceClient, ConnectionFailuresAreReportedAtOnce) {
  testing::TempFolder folder("service-client");
  const auto missing = folder / "absent.sock";
  auto r = run(client::relax(missing), kNeverReached);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, std::string(kPrefix) + "cannot connect to " + missing.native() +
                       ": No such file or directory (os error 2)\n");

  // A socket file nobody listens on any more: refused.
  const auto stale = folder / "stale.sock";
  // Binding creates the socket file, and closing the descriptor does not remove it. Since `listen`
  // was not called and no process owns the file any more, connecting is refused.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  auto address = address_of(stale);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ::close(fd);
  r = run(client::relax(stale), kNeverReached);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, std::string(kPrefix) + "cannot connect to " + stale.native() +
                       ": Connection refused (os error 111)\n");

  // A name of 200 characters is legal for a file, but the path does not fit into the fixed-size
  // array of a Unix socket address. The error must be reported instead of connecting to a
  // shortened path.
  const auto too_long = folder / std::string(200, 's');
  r = run(client::relax(too_long), kNeverReached);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("File name too long"), std::string::npos) << r.err;
}

}  // namespace
