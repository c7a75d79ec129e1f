/*
 * Drives real connections over loopback to check how a stream connects, secures itself, moves data
 * and ends. One fixture talks to a local HTTPS peer, one holds both ends of a connection to send a
 * file across, and one steers name lookups through a hosts file and a chosen name server. Waits
 * take a list of cancel watchers, and the fixtures' own watcher belongs to a writer that is never
 * cancelled. Failures are told apart by their ending: failed, cancelled or timed out.
 */
#include "corvane/net_stream.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "corvane/tcp_listener.hpp"
#include "corvane/testing/https_peer.hpp"
#include "corvane/testing/scoped_variable.hpp"
#include "corvane/testing/temp_dir.hpp"

namespace corvane::net {
namespace {

using testing::PeerRequest;
using testing::PeerResponse;

// A relay-like peer with a certificate for "relay.test" from a test CA.
struct VerifiedStream : ::testing::Test {
  // The seam leads the reserved name relay.test to the local peer. The result is still plain TCP;
  // a test that wants TLS calls start_tls itself.
  StreamResult<std::unique_ptr<NetStream>> connect() {
    return NetStream::connect("relay.test", 443, std::chrono::seconds(10), {&quiet},
                              peer.seam_for("relay.test"));
  }
  // The CA is declared before the peer because the peer's constructor takes it; the same goes for
  // the writer and its watcher below.
  testing::TestCa ca;
  testing::HttpsPeer peer{ca, {"relay.test"}, [](const PeerRequest&) {
                            return PeerResponse{200, {}, "hi"};
                          }};
  CancelWriter never;
  CancelWatcher quiet = never.watcher();
};

TEST_F(VerifiedStream, TheCaAndTheNameMustVouchForThePeer) {
  auto stream = connect();
  ASSERT_TRUE(stream.has_value()) << stream.error().text;
  ASSERT_TRUE((*stream)
                  ->start_tls({"relay.test", true, ca.ca_file().string()}, std::chrono::seconds(10),
                              {&quiet})
                  .has_value());
  const std::string request = "GET / HTTP/1.1\r\nHost: relay.test\r\nContent-Length: 0\r\n\r\n";
  ASSERT_TRUE((*stream)->write(request, std::chrono::seconds(10), {&quiet}).has_value());
  std::string answer;
  char buffer[4096];
  // A read may give any part of the answer, so the pieces are joined until a read of 0 marks the
  // end of the stream.
  while (true) {
    const auto got = (*stream)->read(buffer, {&quiet});
    ASSERT_TRUE(got.has_value()) << got.error().text;
    if (*got == 0) break;
    answer.append(buffer, *got);
  }
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
  EXPECT_TRUE(answer.ends_with("\r\n\r\nhi")) << answer;

  struct Case {
    TlsOptions options;
  };
  // One thing is wrong in each case: first the name, with the right CA, then the CA, which is not
  // named although the server name matches.
  const Case refused[] = {{{"other.test", true, ca.ca_file().string()}}, {{"relay.test", true}}};
  for (const auto& c : refused) {
    // Each case gets a fresh connection, since the handshake under test has to start on an unused
    // stream.
    auto again = connect();
    ASSERT_TRUE(again.has_value());
    const auto secured = (*again)->start_tls(c.options, std::chrono::seconds(10), {&quiet});
    ASSERT_FALSE(secured.has_value()) << c.options.server_name;
    EXPECT_EQ(secured.error().ending, Ending::failed);
    EXPECT_TRUE(secured.error().text.starts_with("TLS handshake: ")) << secured.error().text;
  }
}

TEST_F(VerifiedStream, ACancelledSignalEndsEveryWaitAtOnce) {
  CancelWriter cancel;
  // Cancelled before any call starts, so each wait below meets a signal that is already set.
  cancel.cancel();
  const auto cancelled = cancel.watcher();
  // The quiet watcher stands first in the list: one cancelled watcher is enough, wherever it is.
  const auto refused = NetStream::connect("relay.test", 443, std::chrono::seconds(10),
                                          {&quiet, &cancelled}, peer.seam_for("relay.test"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().ending, Ending::cancelled);
  // Opened with the quiet watcher alone, so that the read and the write are what the signal ends.
  auto stream = connect();
  ASSERT_TRUE(stream.has_value());
  char buffer[16];
  EXPECT_EQ((*stream)->read(buffer, {&cancelled}).error().ending, Ending::cancelled);
  EXPECT_EQ((*stream)->write("x", std::chrono::seconds(1), {&cancelled}).error().ending,
            Ending::cancelled);
}

// Both ends of one loopback connection, and a file to send over it.
struct FileOverAStream : ::testing::Test {
  void SetUp() override {
    std::string bytes(300'000, '\0');
    // The pattern repeats only after 253 bytes, so a range sent from a slightly wrong offset does
    // not match. Byte 0 is 0 and byte 1000 is 7000 % 253 = 169.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 253);
    content = bytes;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is opened for reading.
    std::ofstream(folder.path() / "file", std::ios::binary) << bytes;
    file = open((folder.path() / "file").c_str(), O_RDONLY | O_CLOEXEC);
    auto listener = TcpListener::open("127.0.0.1", 4);
    ASSERT_TRUE(listener.has_value());
    // Connecting before accepting works on one thread because the system completes the connection
    // into the listener's backlog.
    auto client =
        NetStream::connect("127.0.0.1", (*listener)->port(), std::chrono::seconds(10), {&quiet});
    ASSERT_TRUE(client.has_value());
    auto accepted = (*listener)->accept({&quiet});
    ASSERT_TRUE(accepted.has_value());
    receiver = std::move(*client);
    sender = std::move(accepted->stream);
  }
  // GoogleTest runs this even after a fatal failure in SetUp, so the descriptor is closed then
  // too.
  void TearDown() override { close(file); }

  // Sends [from, to) of the file step by step; the steps' sizes.
  std::vector<std::size_t> send_range(std::uint64_t from, std::uint64_t to) {
    std::vector<std::size_t> steps;
    // One send_file call may send less than asked, so each step starts where the last one stopped.
    // An error or a step of 0 ends the loop; the caller notices it as a total that falls short.
    while (from < to) {
      const auto sent =
          sender->send_file(file, from, to - from, std::chrono::seconds(10), {&quiet});
      if (!sent || *sent == 0) break;
      steps.push_back(*sent);
      from += *sent;
    }
    return steps;
  }

  testing::TempDir folder;
  std::string content;
  int file = -1;
  CancelWriter never;
  CancelWatcher quiet = never.watcher();
  std::unique_ptr<NetStream> sender, receiver;
};

TEST_F(FileOverAStream, ARangeOfTheFileArrivesAsItIsAndTheEndGivesNothing) {
  std::string received;
  // The range is 299,000 bytes, which may be more than the socket buffers hold. Without a reader
  // running alongside, the sender could wait for room that nobody makes.
  std::thread reader([&] {
    char buffer[8192];
    while (true) {
      const auto got = receiver->read(buffer, {&quiet});
      if (!got || *got == 0) return;
      received.append(buffer, *got);
    }
  });
  const auto steps = send_range(1000, content.size());
  // This gives the reader its read of 0; without it the join below would wait for good.
  sender->shutdown_write();
  reader.join();
  // Reading `received` needs no lock after the join. Comparing inside EXPECT_TRUE keeps a
  // failure's output to a byte count instead of both strings.
  EXPECT_TRUE(received == content.substr(1000)) << received.size() << " bytes";
  std::size_t total = 0;
  for (const auto step : steps) total += step;
  EXPECT_EQ(total, content.size() - 1000);
  // An offset at the file's end is no error: there is nothing to send, and the answer is 0.
  EXPECT_EQ(sender->send_file(file, content.size(), 10, std::chrono::seconds(1), {&quiet}).value(),
            0u)
      << "past the end of the file";
}

TEST_F(FileOverAStream, AReceiverThatHasGoneFailsTheSendInsteadOfEndingUs) {
  // The signal's own action, as a program that never ignored it has.
  const auto previous = signal(SIGPIPE, SIG_DFL);
  // Gone at once, with a reset rather than an orderly end.
  const linger abrupt{1, 0};
  // Lingering on with a time of 0 makes the close send a reset. It has to be set while the
  // receiver still owns its descriptor.
  setsockopt(receiver->descriptor(), SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
  receiver.reset();
  // Starts as a success so that the loop is entered. A send may still succeed before the reset is
  // noticed, hence the repeated tries up to the first failure.
  StreamResult<std::size_t> sent = 0u;
  for (int tries = 0; tries < 100 && sent; ++tries)
    sent = sender->send_file(file, 0, content.size(), std::chrono::seconds(10), {&quiet});
  // The action is process-wide, so it is put back before an ASSERT can leave the test.
  signal(SIGPIPE, previous);
  ASSERT_FALSE(sent.has_value());
  EXPECT_EQ(sent.error().ending, Ending::failed);
}

// A loopback socket of one family, listening (TCP) or bound (UDP), on `port`
// or one the system picks.
class LoopbackSocket {
 public:
  LoopbackSocket(int family, int type, std::uint16_t port = 0)
      : fd_(socket(family, type | SOCK_CLOEXEC, 0)) {
    // Large enough and suitably aligned for either family's address; `length` then carries the
    // size that bind expects for the family chosen.
    sockaddr_storage address{};
    socklen_t length = 0;
    if (family == AF_INET6) {
      auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
      v6.sin6_family = AF_INET6;
      v6.sin6_addr = in6addr_loopback;
      v6.sin6_port = htons(port);
      length = sizeof v6;
    } else {
      auto& v4 = reinterpret_cast<sockaddr_in&>(address);
      v4.sin_family = AF_INET;
      v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      v4.sin_port = htons(port);
      length = sizeof v4;
    }
    // The steps run in order and stop at the first that fails, leaving port_ at 0. Only a TCP
    // socket listens, and getsockname comes last because it reads back the port the system picked.
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        (type == SOCK_STREAM && listen(fd_, 8) != 0) ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(address).sin6_port
                                     : reinterpret_cast<sockaddr_in&>(address).sin_port);
  }
  ~LoopbackSocket() { close(fd_); }
  // A copy would close the same descriptor a second time.
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;
  int fd() const { return fd_; }
  std::uint16_t port() const { return port_; }  // 0 when it could not be bound

 private:
  int fd_;
  std::uint16_t port_ = 0;
};

// Names from a hosts file of the test's own; every other name goes to the
// seam's name servers.
struct NameLookups : ::testing::Test {
  // Opening the file truncates it, so each call replaces the earlier names, and hosts("") leaves
  // none.
  void hosts(const std::string& lines) { std::ofstream(folder.path() / "hosts") << lines; }
  // Declared before the variable, whose value is built from this folder's path.
  testing::TempDir folder;
  testing::ScopedVariable hosts_file{"CARES_HOSTS", (folder.path() / "hosts").string()};
  CancelWriter never;
  CancelWatcher quiet = never.watcher();
};

TEST_F(NameLookups, BothFamiliesAreReachedAndEveryAddressOfANameIsTriedInTurn) {
  for (const int family : {AF_INET6, AF_INET}) {
    // Listens on one family only, so the same port number on the other family's loopback address
    // is expected to refuse.
    const LoopbackSocket listener(family, SOCK_STREAM);
    ASSERT_NE(listener.port(), 0) << family;
    const std::string literal = family == AF_INET6 ? "::1" : "127.0.0.1";
    const auto direct =
        NetStream::connect(literal, listener.port(), std::chrono::seconds(10), {&quiet});
    EXPECT_TRUE(direct.has_value()) << literal << ": " << direct.error().text;
    // The name's first address refuses: the other family's, on a port it
    // does not listen on.
    hosts(family == AF_INET6 ? "127.0.0.1 relay.example\n::1 relay.example\n"
                             : "::1 relay.example\n127.0.0.1 relay.example\n");
    const auto named =
        NetStream::connect("relay.example", listener.port(), std::chrono::seconds(10), {&quiet});
    EXPECT_TRUE(named.has_value()) << literal << ": " << named.error().text;
  }
  // With no names left in the file, the lookup has to go to the name server given here, and must
  // fail rather than wait out its limit.
  hosts("");
  const auto unknown = NetStream::connect("nowhere.invalid", 443, std::chrono::seconds(10),
                                          {&quiet}, {.name_servers = "127.0.0.1:9"});
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().ending, Ending::failed);
}

TEST_F(NameLookups, ALookupThatIsNeverAnsweredEndsWithTheStopOrTheLimit) {
  hosts("");
  // Bound but never answering: questions are taken in by the socket, so the system does not report
  // the port as unreachable.
  const LoopbackSocket silent(AF_INET, SOCK_DGRAM);
  ASSERT_NE(silent.port(), 0);
  const http::NetworkSeam seam{.name_servers = "127.0.0.1:" + std::to_string(silent.port())};

  CancelWriter stop;
  const auto stopped = stop.watcher();
  // Stopped once the question has reached the name server.
  std::thread stopper([&] {
    char question[512];
    (void)recv(silent.fd(), question, sizeof question, 0);
    stop.cancel();
  });
  // The limit of ten minutes is far away, so an early end can only come from the stop.
  const auto cancelled =
      NetStream::connect("relay.example", 443, std::chrono::minutes(10), {&quiet, &stopped}, seam);
  // Joined before the assertions, since leaving the test with a joinable thread would terminate
  // the program.
  stopper.join();
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error().ending, Ending::cancelled);

  // `stop` is already cancelled but is not passed here, which leaves the 300 ms limit to end the
  // lookup.
  const auto late =
      NetStream::connect("relay.example", 443, std::chrono::milliseconds(300), {&quiet}, seam);
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error().ending, Ending::timed_out);
}

}  // namespace
}  // namespace corvane::net
