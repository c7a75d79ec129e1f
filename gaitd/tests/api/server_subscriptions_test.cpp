// The four streams a connection carries, over a real Unix socket.
#include "server_test_peer.hpp"

#include "gaitd/api/server_raw_task.hpp"

#include <json/reader.hpp>
#include <rpc/robot_state.hpp>
#include <zorl/log.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace gaitd {
namespace {

using test::eventually;
using test::hello_reply;
using test::hello_request;
using test::kRawSubscribe;
using test::LineClient;
using test::ServerRig;

// The number travels in t_ns, so a test can tell which state a received line carries:
// numbered_state(7) reads back as 7 through state_number.
std::shared_ptr<const PublishedState> numbered_state(std::uint64_t n) {
  auto state = std::make_shared<rpc::RobotState>();
  state->t_ns = n;
  state->policy = "hold";
  return std::make_shared<const PublishedState>(std::move(state),
                                                zorl::MonotonicClock::instance().now());
}

// The t_ns of a robot.state line.
std::uint64_t state_number(const std::string& line) {
  auto value = json::parse(line);
  EXPECT_TRUE(value.has_value()) << line;
  EXPECT_EQ(value->as_object().find("method")->as_string(), "robot.state");
  return value->as_object().find("params")->as_object().find("t_ns")->as_unsigned();
}

TEST(StateStream, ForwardsEveryStateWithoutARate) {
  ServerRig rig;
  rig.shared().models.emplace(zorl_control::policy::ConfiguredModels{});
  LineClient client(rig.socket_path());
  EXPECT_EQ(
      client.call(R"({"jsonrpc":"2.0","id":1,"method":"robot.subscribe","params":{"hz":0}})"),
      R"({"jsonrpc":"2.0","id":1,"result":{"accepted":true,"unavailable":"no policy configured; holding the startup pose"}})");
  const auto first = numbered_state(1);
  // The reply to the subscribe call has been read by now, so the stream is in place before state 1
  // is published.
  rig.shared().state_tx.send(first);
  // read_line gives the line without its newline, while robot_state_line ends with one, so it is
  // put back for the comparison.
  EXPECT_EQ(client.read_line().value_or("") + "\n", rpc::robot_state_line(*first->state()));
  for (std::uint64_t n = 2; n <= 20; ++n) rig.shared().state_tx.send(numbered_state(n));
  for (std::uint64_t n = 2; n <= 20; ++n) EXPECT_EQ(state_number(*client.read_line()), n);
}

TEST(StateStream, CallsAreServedBesideTheStream) {
  ServerRig rig;
  LineClient client(rig.socket_path());
  client.call(R"({"jsonrpc":"2.0","id":1,"method":"robot.subscribe","params":{}})");
  for (std::uint64_t n = 1; n <= 50; ++n) rig.shared().state_tx.send(numbered_state(n));
  client.send_line(hello_request(2));
  std::uint64_t next_state = 1;
  bool answered = false;
  // The hello reply may land anywhere among the states, so the loop runs until both the reply and
  // state 50 have been seen. Each other line must carry the next number, which catches a lost,
  // repeated or reordered state.
  while (next_state <= 50 || !answered) {
    const auto line = client.read_line();
    ASSERT_TRUE(line.has_value());
    if (*line == hello_reply(2)) {
      answered = true;
    } else {
      EXPECT_EQ(state_number(*line), next_state++);
    }
  }
}

TEST(StateStream, RateDropsStatesWithinThePeriod) {
  ServerRig rig;
  LineClient client(rig.socket_path());
  client.call(R"({"jsonrpc":"2.0","id":1,"method":"robot.subscribe","params":{"hz":1}})");
  // At 1 Hz the period is a whole second. The burst of ten takes far less, so only state 1 may
  // pass.
  for (std::uint64_t n = 1; n <= 10; ++n) rig.shared().state_tx.send(numbered_state(n));
  EXPECT_EQ(state_number(*client.read_line()), 1u);
  // Closing the write side makes the daemon end the connection. wait_closed then collects what was
  // still to come, so an empty rest means states 2 to 10 were dropped and not merely late.
  client.shutdown_write();
  std::vector<std::string> rest;
  EXPECT_TRUE(client.wait_closed(&rest));
  // The message is evaluated only when the check fails, and then rest has a front.
  EXPECT_TRUE(rest.empty()) << rest.front();
}

TEST(StateStream, SecondSubscribeReplacesTheFirst) {
  ServerRig rig;
  LineClient client(rig.socket_path());
  client.call(R"({"jsonrpc":"2.0","id":1,"method":"robot.subscribe","params":{"hz":1}})");
  client.call(R"({"jsonrpc":"2.0","id":2,"method":"robot.subscribe","params":{}})");
  // A count of one shows that the first stream's receiver was released and not left beside the new
  // one.
  EXPECT_EQ(rig.shared().state_tx.receiver_count(), 1u);
  for (std::uint64_t n = 1; n <= 3; ++n) rig.shared().state_tx.send(numbered_state(n));
  // The old 1 Hz rate would let only state 1 through, so all three arriving once each shows that
  // the second request's terms apply.
  for (std::uint64_t n = 1; n <= 3; ++n) EXPECT_EQ(state_number(*client.read_line()), n);
}

TEST(StateStream, SlowReaderSkipsWhatTheRingLost) {
  // The message about dropped states is logged at debug level, so the capture has to reach that
  // low.
  zorl::log::Capture log(zorl::log::Level::debug);
  // A small send buffer on the daemon's side, so the stream stalls soon.
  ServerRig rig({.server_send_buffer = 4096});
  LineClient client(rig.socket_path());
  // The client's side is made small as well, or the kernel would take in much of the burst before
  // the stream stalls.
  test::set_receive_buffer(client, 4096);
  client.call(R"({"jsonrpc":"2.0","id":1,"method":"robot.subscribe","params":{}})");
  rig.shared().state_tx.send(numbered_state(1));
  // Reading one state first proves the stream is running before the burst begins.
  ASSERT_EQ(state_number(*client.read_line()), 1u);
  // The client stops reading while far more than a ring's worth is published.
  constexpr std::uint64_t kSent = 3000;
  for (std::uint64_t n = 2; n <= kSent; ++n) rig.shared().state_tx.send(numbered_state(n));

  // State 1 was read above; starting from it lets a gap right after it be counted too.
  std::vector<std::uint64_t> received{1};
  // The newest state is never the one the ring overwrites, so kSent still arrives and ends the
  // loop.
  while (received.back() != kSent) {
    const auto line = client.read_line();
    ASSERT_TRUE(line.has_value());
    received.push_back(state_number(*line));
  }
  // In order, never twice; the gaps are what the log says was dropped.
  std::uint64_t missing = 0;
  std::size_t last_gap = 0;
  for (std::size_t i = 1; i < received.size(); ++i) {
    ASSERT_GT(received[i], received[i - 1]);
    if (received[i] != received[i - 1] + 1) {
      // State 9 after state 5 means 6, 7 and 8 were lost: 9 - 5 - 1 = 3.
      missing += received[i] - received[i - 1] - 1;
      last_gap = i;
    }
  }
  // Without a loss, the checks below would say nothing about falling behind.
  ASSERT_GT(missing, 0u);
  // After the last loss the stream went on with the oldest states still held.
  EXPECT_GE(received.size() - last_gap, STATE_TX_CAPACITY);
  std::uint64_t logged = 0;
  for (const auto& record : log.with_message("state subscriber fell behind")) {
    EXPECT_EQ(record.level, zorl::log::Level::debug);
    // The stream may fall behind more than once, with a record for each time, so the counts are
    // summed.
    logged += std::stoull(*record.field("dropped"));
  }
  EXPECT_EQ(logged, missing);
}

TEST(ChoraleStream, SendsBeaconsAsNotifications) {
  ServerRig rig;
  LineClient client(rig.socket_path());
  // The params are an array here instead of an object, and the call is accepted all the same.
  EXPECT_EQ(client.call(R"({"jsonrpc":"2.0","id":1,"method":"chorale.subscribe","params":[1]})"),
            R"({"jsonrpc":"2.0","id":1,"result":{"accepted":true}})");
  auto advertise = std::make_shared<rpc::ChoraleAdvertise>();
  advertise->listening = true;
  rig.shared().chorale_tx.send(advertise);
  EXPECT_EQ(client.read_line(),
            R"({"jsonrpc":"2.0","method":"chorale.beacon","params":{"listening":true}})");
}

TEST(StartupStream, RepliesWithNullIdThenSendsTheLatestDocument) {
  zorl::log::Capture log;
  ServerRig rig;
  LineClient client(rig.socket_path());
  client.send_line(R"({"jsonrpc":"2.0","method":"robot.startupSubscribe"})");
  // A request without an id still gets a reply here, with a null id. Its result is the current
  // document, which has no steps before the first send.
  EXPECT_EQ(client.read_line(), R"({"id":null,"jsonrpc":"2.0","result":{"steps":{}}})");
  rig.shared().startup.send(json::Object{{"steps", json::Object{{"1", "x"}}}});
  EXPECT_EQ(client.read_line(),
            R"({"jsonrpc":"2.0","method":"robot.startup","params":{"steps":{"1":"x"}}})");
  // Anything the client sends ends the stream, and that is no error.
  client.send_line(hello_request(2));
  std::vector<std::string> rest;
  EXPECT_TRUE(client.wait_closed(&rest));
  // The hello is not answered: its line only ends the stream and is not served as a call.
  EXPECT_TRUE(rest.empty());
  EXPECT_TRUE(log.with_message("connection ended").empty());
}

TEST(StartupStream, DropsTheStateStreamOfTheConnection) {
  ServerRig rig;
  LineClient client(rig.socket_path());
  client.call(R"({"jsonrpc":"2.0","id":1,"method":"robot.subscribe","params":{}})");
  // A string id comes back as a string.
  EXPECT_EQ(client.call(R"({"jsonrpc":"2.0","id":"s","method":"robot.startupSubscribe"})"),
            R"({"id":"s","jsonrpc":"2.0","result":{"steps":{}}})");
  EXPECT_EQ(rig.shared().state_tx.receiver_count(), 0u);
}

// This reply is the last JSON line on the connection. Raw bytes follow, which the tests read by
// count and not by line.
constexpr const char* kRawAccepted =
    R"({"jsonrpc":"2.0","id":1,"result":{"accepted":true,"api_version":40,"framing":"u32le","schema":"z17.raw.v1"}})";

// The metadata comes in as a shared pointer because the block's identity, not its text, decides
// whether it is sent again. The record gets a new block for each frame.
RawFrame frame(std::shared_ptr<const std::string> metadata, std::string record) {
  return RawFrame{std::move(metadata), std::make_shared<const std::string>(std::move(record))};
}

TEST(RawStream, MetadataGoesBeforeTheFirstRecordAndAgainOnlyWhenReplaced) {
  ServerRig rig;
  LineClient first(rig.socket_path());
  EXPECT_EQ(first.call(kRawSubscribe), kRawAccepted);
  EXPECT_TRUE(rig.shared().raw_task_started.load());
  EXPECT_EQ(rig.shared().raw_subscribers.load(), 1u);
  // Subscribing leaves a wake behind for the raw task, and try_take consumes it.
  EXPECT_TRUE(rig.shared().raw_wake->try_take());

  const auto meta = std::make_shared<const std::string>("<meta1>");
  rig.shared().raw_tx.send(frame(meta, "<rec1>"));
  // Seven bytes of metadata and six of record make 13.
  EXPECT_EQ(first.read_bytes(13), "<meta1><rec1>");

  LineClient second(rig.socket_path());
  EXPECT_EQ(second.call(kRawSubscribe), kRawAccepted);
  EXPECT_EQ(rig.shared().raw_subscribers.load(), 2u);
  rig.shared().raw_tx.send(frame(meta, "<rec2>"));
  // What was already sent is remembered for each connection: the first client has this metadata
  // and gets only the record, while the second, which joined later, gets both.
  EXPECT_EQ(first.read_bytes(6), "<rec2>");
  EXPECT_EQ(second.read_bytes(13), "<meta1><rec2>");

  // Equal bytes in a new block are a new metadata.
  const auto same_bytes = std::make_shared<const std::string>("<meta1>");
  rig.shared().raw_tx.send(frame(same_bytes, "<rec3>"));
  EXPECT_EQ(first.read_bytes(13), "<meta1><rec3>");
  EXPECT_EQ(second.read_bytes(13), "<meta1><rec3>");
}

TEST(RawStream, AnyLineEndsItAndEarlierStreamsAreGone) {
  zorl::log::Capture log;
  ServerRig rig;
  LineClient client(rig.socket_path());
  client.call(R"({"jsonrpc":"2.0","id":7,"method":"robot.subscribe","params":{}})");
  EXPECT_EQ(client.call(kRawSubscribe), kRawAccepted);
  // The state stream has to be gone, or its JSON lines would be mixed into the raw bytes.
  EXPECT_EQ(rig.shared().state_tx.receiver_count(), 0u);
  client.send_line(hello_request(2));
  std::vector<std::string> rest;
  EXPECT_TRUE(client.wait_closed(&rest));
  EXPECT_TRUE(rest.empty());
  EXPECT_TRUE(log.with_message("connection ended").empty());
}

TEST(RawStream, StartsTheInstalledTaskOnce) {
  std::atomic<int> started{0};
  // The task is installed before the rig exists, so that the first raw subscriber finds it.
  install_raw_telemetry_task([&started](std::shared_ptr<SharedState>) -> asio::awaitable<void> {
    started.fetch_add(1);
    co_return;
  });
  {
    // The rig has a scope of its own, so it is torn down before the task is removed and the final
    // count is read.
    ServerRig rig;
    LineClient a(rig.socket_path());
    LineClient b(rig.socket_path());
    EXPECT_EQ(a.call(kRawSubscribe), kRawAccepted);
    EXPECT_EQ(b.call(kRawSubscribe), kRawAccepted);
    // The start happens on the daemon's side and may come after the replies, so it is polled for.
    EXPECT_TRUE(eventually([&] { return started.load() == 1; }));
  }
  // The task holds a reference to the local counter. Left installed, it would outlive the counter
  // and be called by a raw subscription in a later test.
  install_raw_telemetry_task(nullptr);
  EXPECT_EQ(started.load(), 1);
}

TEST(RawStream, ReaderThatStopsIsDroppedAfterTheDeadline) {
  zorl::log::Capture log(zorl::log::Level::debug);
  ServerRig rig({.server_send_buffer = 4096});
  LineClient client(rig.socket_path());
  test::set_receive_buffer(client, 4096);
  EXPECT_EQ(client.call(kRawSubscribe), kRawAccepted);
  const auto meta = std::make_shared<const std::string>("m");
  // The client never reads; frames keep coming until the daemon gives up.
  ASSERT_TRUE(eventually(
      [&] {
        // Each record is four times the 4096 bytes asked for as buffer on either side, so a few
        // frames are enough to stall the write. The 20 s below limit the test's patience and are
        // not the daemon's own deadline.
        rig.shared().raw_tx.send(frame(meta, std::string(16384, 'r')));
        return !log.with_message("connection ended").empty();
      },
      std::chrono::seconds(20)));
  // The assertion above guarantees at least one record, so index 0 exists.
  EXPECT_EQ(log.with_message("connection ended")[0].field("error"),
            "raw telemetry receiver is not draining");
}

}  // namespace
}  // namespace gaitd
