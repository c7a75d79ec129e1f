/*
 * Runs a DaemonClient over Unix sockets against scripted daemons and compares the exact bytes
 * sent, the error texts, the exit statuses and what reaches stderr. A typical test scripts an
 * answer by method name, connects, lets `check_hello` use up id 1, and then makes the call under
 * test with id 2. Raw bytes can be put before or in place of the reply, so stale replies,
 * notifications and broken lines take the same path as good ones. The last tests build replies by
 * hand and turn them into values or a ToolError without a daemon.
 */
#include <gaitctl/daemon_client.hpp>
#include <gaitctl/reply.hpp>

#include <json/reader.hpp>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "testing/fake_daemon.hpp"
#include "testing/pty_peer.hpp"
#include "testing/temp_folder.hpp"
#include "testing/unix_peer.hpp"

namespace {

using gaitctl::DaemonClient;
using gaitctl::ToolError;
using testing::FakeDaemon;
using Then = FakeDaemon::Answer::Then;

// The call most tests make. Its meaning does not matter to them, only how the request is framed
// and the answer read.
const rpc::Method kHealth = rpc::Method::of<rpc::MethodId::robot_health>();

// The name is the one that messages use for the daemon; the path comes from the fake. The daemon
// must exist before this is called.
DaemonClient connected(const FakeDaemon& daemon, std::string_view name = "gaitd") {
  auto client = DaemonClient::connect(name, daemon.path());
  EXPECT_TRUE(client) << (client ? "" : client.error().message);
  return std::move(*client);
}

// A daemon whose `robot.health` answer is `bytes`, sent as they are.
void answer_health(FakeDaemon& daemon, std::function<std::string(const rpc::Request&)> bytes,
                   Then then = Then::read_on) {
  // The callback is moved into the handler because it is used after this function has returned. It
  // runs for each request, which lets an answer repeat the id it was asked with.
  daemon.on("robot.health", [bytes = std::move(bytes), then](const rpc::Request& request) {
    return FakeDaemon::Answer{bytes(request), then};
  });
}

TEST(DaemonConnect, UnreachableSocketsNameTheCauseAndTheServiceToCheck) {
  testing::TempFolder folder("client-connect");
  const auto missing = folder / "absent.sock";
  // Nothing ever creates this path, so connecting fails with "No such file or directory".
  auto client = DaemonClient::connect("gaitd", missing);
  ASSERT_FALSE(client);
  // Comparing the whole ToolError also fixes the exit status, 3 for a daemon that cannot be
  // reached.
  EXPECT_EQ(client.error(),
            (ToolError{"cannot reach gaitd at " + missing.string() +
                           ": No such file or directory (os error 2)\nNothing is listening at "
                           "that path. Is the service running, and is this the socket it was "
                           "told to use?  systemctl status gaitd",
                       3}));

  // A socket file left behind by a daemon that is gone.
  const auto stale = folder / "stale.sock";
  {
    // Binding creates the socket file and closing the descriptor does not remove it. As nobody
    // listens on it, connecting is refused rather than finding no file.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    auto address = testing::address_of(stale);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
  }
  client = DaemonClient::connect("tunerd", stale);
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error().status, 3);
  EXPECT_EQ(client.error().message,
            "cannot reach tunerd at " + stale.string() +
                ": Connection refused (os error 111)\nThe socket file is there but nothing is "
                "accepting on it, which is what a daemon that died leaves behind.  systemctl "
                "status tunerd");

  // 201 characters do not fit into the path field of a Unix socket address, which holds 108 bytes
  // on Linux. This cause has no explanation of its own and ends in the general question about the
  // service.
  const std::string too_long = "/" + std::string(200, 'x');
  client = DaemonClient::connect("joyd", too_long);
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error().message, "cannot reach joyd at " + too_long +
                                        ": File name too long (os error 36)\nIs the service "
                                        "running?  systemctl status joyd");
}

TEST(DaemonConnect, ASocketThatRefusesTheUserGivesTheGroupHint) {
  FakeDaemon daemon;
  // Connecting to a Unix socket needs write permission on its file, which 0600 leaves to the owner
  // alone.
  ASSERT_EQ(::chmod(daemon.path().c_str(), 0600), 0);
  // The folder has to stay open to others, otherwise the refusal would come from the folder and
  // not from the socket.
  ASSERT_EQ(::chmod(daemon.path().parent_path().c_str(), 0755), 0);
  // The suite runs as root, whom no mode refuses: the check runs as nobody.
  int report[2];
  // The child's memory is its own after the fork, so its message has to come back through a pipe
  // and its status through the exit code.
  ASSERT_EQ(::pipe(report), 0);
  pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    // The group goes first, because a process that has given up root may no longer change it. Exit
    // code 2 marks a failed set-up and 1 an unexpected connection, so neither passes for the
    // expected 3. `_exit` skips the exit handlers and buffers inherited from the test process.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    auto client = DaemonClient::connect("gaitd", daemon.path());
    std::string message = client ? "connected" : client.error().message;
    if (::write(report[1], message.data(), message.size()) < 0) ::_exit(2);
    ::_exit(client ? 1 : client.error().status);
  }
  ::close(report[1]);
  std::string message;
  char buffer[512];
  // Reading ends only when no write end is open, which is why the parent has closed its own copy.
  // Draining the pipe before waiting also means the child cannot hang on a full one.
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof(buffer))) > 0;) message.append(buffer, n);
  ::close(report[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The exit code below has a meaning only if the child ended by itself and not by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3) << message;
  EXPECT_EQ(message, "cannot reach gaitd at " + daemon.path().string() +
                         ": Permission denied (os error 13)\n"
                         "The socket refused this user rather than being absent, so gaitd is "
                         "running\n"
                         "and this is group membership, not a crash. It is root:robot mode 0660, "
                         "and a\n"
                         "process's groups are fixed when it starts — so a group added since this "
                         "shell\n"
                         "began is not in it. Installing adds the operator to `robot`, so usually:\n"
                         "  newgrp robot\n"
                         "Check with `id -nG`; a new login has it already. If `robot` is not "
                         "there at all,\n"
                         "`sudo usermod -aG robot $USER` and log out. `sudo gaitctl …` works "
                         "regardless.");
}

TEST(DaemonCall, RequestLinesAreCompactInDeclaredOrderWithCountingIds) {
  FakeDaemon daemon;
  daemon.on("robot.health", FakeDaemon::result(json::Object{{"healthy", true}}));
  auto client = connected(daemon);
  ASSERT_TRUE(client.check_hello());
  auto reply = client.call(kHealth);
  ASSERT_TRUE(reply);
  // hello took id 1, so this call has 2 and the next one would get 3.
  EXPECT_EQ(reply->id, rpc::Id::number(2));
  EXPECT_EQ(client.next_id(), 3u);
  // Each request is one line without spaces, ended by a newline. A method without parameters still
  // sends an empty object.
  EXPECT_EQ(daemon.lines(),
            (std::vector<std::string>{
                R"({"jsonrpc":"2.0","id":1,"method":"hello","params":{"api_version":40}})"
                "\n",
                R"({"jsonrpc":"2.0","id":2,"method":"robot.health","params":{}})"
                "\n"}));
}

TEST(DaemonCall, OnlyTheReplyWithTheCallsIdEndsIt) {
  FakeDaemon daemon;
  // The call waits for the number 2. An older id, a later one, null and the text "2" do not match,
  // and blank lines and notifications are passed over too, until the line with the right id
  // arrives.
  answer_health(daemon, [](const rpc::Request& request) {
    return std::string(R"({"jsonrpc":"2.0","id":1,"result":"old"})"
                       "\n"
                       R"({"jsonrpc":"2.0","id":3,"result":"ahead"})"
                       "\n"
                       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"x"}})"
                       "\n"
                       R"({"jsonrpc":"2.0","id":"2","result":"text id"})"
                       "\n"
                       "\n   \r\n"
                       R"({"jsonrpc":"2.0","method":"robot.state","params":{"t":1}})"
                       "\n"
                       R"({"jsonrpc":"2.0","method":"update.progress","params":{"phase":7}})"
                       "\n") +
           FakeDaemon::result_line(request, "mine");
  });
  auto client = connected(daemon);
  ASSERT_TRUE(client.check_hello());
  testing::internal::CaptureStderr();
  auto reply = client.call(kHealth);
  // The progress notification with a number as its phase is dropped without a word.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(reply->result, json::Value("mine"));
}

TEST(DaemonCall, BrokenAnswersEndTheCallWithTheirStatus) {
  struct Case {
    std::string bytes;
    Then then;
    ToolError error;
  };
  // Status 1 stands for an answer that arrived but cannot be read as a response, status 3 for a
  // connection that ended or whose bytes are not UTF-8. The byte \xff never occurs in valid UTF-8.
  const Case cases[] = {
      {"{}\n", Then::read_on,
       {"malformed response: missing field `jsonrpc` at line 1 column 2: {}", 1}},
      {"", Then::close, {"gaitd closed the connection", 3}},
      {"{\"jsonrpc\":\"2.0\",\"id\":2,\"result\":\"\xff\"}\n", Then::read_on,
       {"connection lost: stream did not contain valid UTF-8", 3}},
  };
  for (const Case& c : cases) {
    FakeDaemon daemon;
    answer_health(daemon, [&](const rpc::Request&) { return c.bytes; }, c.then);
    auto client = connected(daemon);
    // Only `robot.health` is scripted to break, so the greeting still succeeds and the failure
    // belongs to the call after it.
    ASSERT_TRUE(client.check_hello());
    auto reply = client.call(kHealth);
    ASSERT_FALSE(reply) << c.bytes;
    EXPECT_EQ(reply.error(), c.error);
  }
}

TEST(DaemonCall, DaemonErrorsMapToExitStatusesByCode) {
  // Pairs of error code and expected exit status. Codes 4 and 11 share status 5, and codes without
  // a status of their own, such as 0, 15 and -32601, give 1.
  const std::pair<std::int32_t, std::uint8_t> table[] = {
      {1, 4}, {2, 1}, {3, 2}, {4, 5}, {11, 5}, {14, 6}, {0, 1}, {-32601, 1}, {15, 1}};
  FakeDaemon daemon;
  // Counts the requests, so the handler answers with the same row that the loop below is checking.
  // This needs exactly one call per row.
  std::atomic<std::size_t> next{0};
  daemon.on("robot.health", [&](const rpc::Request& request) {
    return FakeDaemon::Answer{
        FakeDaemon::error_line(request, table[next++].first, "refused: the reason")};
  });
  auto client = connected(daemon, "patchd");
  ASSERT_TRUE(client.check_hello());
  for (const auto& [code, status] : table) {
    auto reply = client.call(kHealth);
    // An error sent by the daemon is still a completed call; it becomes a failure only in
    // `into_result`.
    ASSERT_TRUE(reply);
    auto result = gaitctl::into_result(*reply);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), (ToolError{"refused: the reason", status})) << code;
  }
}

TEST(DaemonHello, AnErrorOrAnUnreadableAnswerFailsWithStatusOne) {
  struct Case {
    FakeDaemon::Script script;
    std::string message;
  };
  // Code 14 gives status 6 for an ordinary call, but a failed hello gives 1 whatever the code. The
  // version as the text "40" is not converted to a number and counts as an unexpected shape.
  const Case cases[] = {
      {FakeDaemon::error(14, "too old"), "too old"},
      {FakeDaemon::result(nullptr), "daemon answered hello in an unexpected shape"},
      {FakeDaemon::result(json::Object{{"api_version", "40"}}),
       "daemon answered hello in an unexpected shape"},
  };
  for (const Case& c : cases) {
    FakeDaemon daemon;
    daemon.on("hello", c.script);
    auto client = connected(daemon);
    auto hello = client.hello();
    ASSERT_FALSE(hello);
    EXPECT_EQ(hello.error(), (ToolError{c.message, 1}));
  }
}

TEST(DaemonHello, AnotherApiVersionWarnsOncePerProcessAndCarriesOn) {
  FakeDaemon older;
  older.on("hello", [](const rpc::Request& r) {
    return FakeDaemon::Answer{FakeDaemon::hello_line(r, 39)};
  });
  FakeDaemon newer;
  newer.on("hello", [](const rpc::Request& r) {
    return FakeDaemon::Answer{FakeDaemon::hello_line(r, 41)};
  });
  // The capture spans both greetings, so a second warning would show up in the comparison.
  testing::internal::CaptureStderr();
  auto first = connected(older, "patchd");
  auto second = connected(newer, "tunerd");
  auto a = first.hello();
  auto b = second.hello();
  const std::string warnings = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  // A different version is no error: both greetings succeed and hand over the version the daemon
  // gave.
  EXPECT_EQ(a->api_version, 39u);
  EXPECT_EQ(b->api_version, 41u);
  // Only patchd is named, though tunerd differs as well. Because the warning comes once per
  // process, this holds only if no earlier test in the same process has set it off.
  EXPECT_EQ(warnings,
            "warning: patchd speaks API v39 and this gaitctl speaks v40, so they were not built "
            "together. Carrying on — a call that cannot be served will name itself. "
            "`/usr/local/bin/gaitctl` follows the installed release: older than the daemon means "
            "this is a copy from somewhere else, newer means the few seconds after an update.\n");
}

std::string progress_notification(std::string_view phase, std::optional<int> percent) {
  std::string params = R"({"component":"daemon","phase":")" + std::string(phase) + "\"";
  // Without a percentage the key is left out altogether rather than sent as null.
  if (percent) params += ",\"percent\":" + std::to_string(*percent);
  return R"({"jsonrpc":"2.0","method":"update.progress","params":)" + params + "}}\n";
}

// A daemon that streams progress notifications before answering.
void answer_after_progress(FakeDaemon& daemon, std::vector<std::string> notifications) {
  // The notifications and the reply go out as one block of bytes, so the client has to take them
  // apart line by line.
  answer_health(daemon, [notifications = std::move(notifications)](const rpc::Request& request) {
    std::string bytes;
    for (const auto& n : notifications) bytes += n;
    return bytes + FakeDaemon::result_line(request, true);
  });
}

TEST(DaemonCall, ProgressInALogChangesOnlyWithPhaseOrTens) {
  FakeDaemon daemon;
  // The percentages fall into tens 0, 0, 1, 1 and 10, so 7 and 19 print nothing. A new phase
  // prints in any case, with its percentage if it has one, even 0.
  answer_after_progress(daemon, {progress_notification("downloading", 5),
                                 progress_notification("downloading", 7),
                                 progress_notification("downloading", 12),
                                 progress_notification("downloading", 19),
                                 progress_notification("downloading", 100),
                                 progress_notification("verifying", std::nullopt),
                                 progress_notification("running_pre_hook", 0)});
  auto client = connected(daemon, "patchd");
  ASSERT_TRUE(client.check_hello());
  // gtest sends the captured output to a file, so the client does not see a terminal and writes
  // plain lines.
  testing::internal::CaptureStderr();
  ASSERT_TRUE(client.call(kHealth));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "  Downloading 5%\n  Downloading 12%\n  Downloading 100%\n  Verifying\n"
            "  RunningPreHook 0%\n");
}

TEST(DaemonCall, ProgressOnATerminalRedrawsOneLine) {
  FakeDaemon daemon;
  // Unlike in a log, 7% is drawn although it lies in the same ten as 5%.
  answer_after_progress(daemon, {progress_notification("downloading", 5),
                                 progress_notification("downloading", 7),
                                 progress_notification("downloading", 100),
                                 progress_notification("swapping", 40),
                                 progress_notification("committing", std::nullopt)});
  auto client = connected(daemon, "patchd");
  ASSERT_TRUE(client.check_hello());

  testing::PtyPeer terminal;
  // Guards `shown`, which the terminal's callback fills while the test reads its size.
  std::mutex mutex;
  std::string shown;
  terminal.serve([&](std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(mutex);
    shown.append(bytes.begin(), bytes.end());
  });
  // Anything still buffered has to go to the real stderr before the descriptor is pointed
  // elsewhere.
  std::fflush(stderr);
  int saved = ::dup(STDERR_FILENO);
  // The client writes to descriptor 2, so replacing that descriptor is enough to make it see a
  // terminal. The copy made before is what puts it back.
  ASSERT_EQ(::dup2(terminal.slave(), STDERR_FILENO), STDERR_FILENO);
  auto reply = client.call(kHealth);
  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  // Checked only after stderr is restored, since a failed assertion returns at once and would
  // leave it on the terminal.
  ASSERT_TRUE(reply);
  // A redraw starts with a carriage return and ends without a newline, so the next one overwrites
  // it. Moving from swapping to committing first closes the open line with a newline. A phase
  // without a percentage is a finished line of its own.
  const std::string expected =
      "\r  Downloading 5%\r  Downloading 7%\r  Downloading 100%\n\r  Swapping 40%\n  Committing\n";
  // The bytes reach the other side of the terminal some time after the call returns, so this waits
  // up to 500 × 10 ms, five seconds, and stops early once enough has come.
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard lock(mutex);
      if (shown.size() >= expected.size()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Stopped first, because the comparison below reads `shown` without the lock.
  terminal.stop();
  EXPECT_EQ(shown, expected);
}

TEST(DaemonReply, TypedResultsAndTheirFailures) {
  // One reply has no result at all and the other an explicit null. Both count as success with a
  // null value, and fail only when read as a type that needs a struct.
  const rpc::Response missing{"2.0", rpc::Id::number(2), std::nullopt, std::nullopt};
  const rpc::Response null_result{"2.0", rpc::Id::number(2), json::Value(), std::nullopt};
  for (const auto& reply : {missing, null_result}) {
    auto value = gaitctl::into_result(reply);
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, json::Value());
    EXPECT_EQ(gaitctl::result_as<rpc::HelloResult>(reply).error(),
              "invalid type: null, expected struct HelloResult");
    // The same reading error, now wrapped in a sentence naming the daemon, with status 1.
    EXPECT_EQ(gaitctl::parse_result<rpc::HelloResult>(*value, "tunerd").error(),
              (ToolError{"cannot read the daemon's answer (invalid type: null, expected struct "
                         "HelloResult). Are gaitctl and tunerd the same build?",
                         1}));
  }
  // When a reply carries both a result and an error, the error wins; its code 3 gives status 2.
  const rpc::Response both{"2.0", rpc::Id::number(2), json::Value(1), rpc::Error{3, "no", {}}};
  EXPECT_EQ(gaitctl::into_result(both).error(), (ToolError{"no", 2}));
}

TEST(ToolReport, PrintsTheMessageUnlessEmptyAndGivesTheStatus) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(gaitctl::report(ToolError{"gaitd closed the connection", 3}), 3);
  // An empty message prints nothing, not even the "error: " prefix, while its status is still
  // handed back.
  EXPECT_EQ(gaitctl::report(ToolError{"", 5}), 5);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: gaitd closed the connection\n");
}

}  // namespace
