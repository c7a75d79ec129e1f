/*
 * Runs the depth stream client against a scripted peer on a socket and checks the frames it
 * stores, the reason it gives for ending and what it logs. tof_client::subscribe handles one
 * connection: it blocks until the stream ends, puts frames into the FrameCell meanwhile and
 * returns the reason as text. read_depth_stream repeats such attempts, so its test runs it on a
 * thread of its own and stops it by giving up the cell.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "gaitd/theremin/tof_client.hpp"
#include "rpc/envelope.hpp"
#include "testing/eventually.hpp"
#include "testing/rangerd_peer.hpp"
#include "testing/temp_folder.hpp"
#include "testing/unix_peer.hpp"
#include "zorl/log.hpp"

namespace gaitd::theremin {

using ::testing::eventually;
namespace {

using namespace std::chrono_literals;
using testing::frame_line;
using testing::RangerdPeer;
using testing::stream_reply;
using zorl::log::Capture;
using zorl::log::Level;

// Makes a session that sends the lines and returns, which ends the connection. The lines are
// captured by value because the session runs after this call is over.
RangerdPeer::Session sending(std::vector<std::string> lines) {
  return [lines](int fd, std::size_t) {
    for (const auto& line : lines) testing::write_all(fd, line);
  };
}

TEST(DepthStream, WithoutADaemonTheSubscriptionCannotConnect) {
  ::testing::TempFolder folder("no-rangerd");
  FrameCell frames;
  const std::string why = tof_client::subscribe(folder / "tof.sock", frames);
  EXPECT_TRUE(why.starts_with("connect: ")) << why;
  EXPECT_FALSE(frames.load());
}

// The peer mixes usable lines with an empty one, broken JSON, an error reply and an unknown
// method. None of these may end the subscription, not even the error with id 1, which comes after
// the stream was accepted.
TEST(DepthStream, KeepsTheNewestFrameAndSkipsWhatItCannotUse) {
  // Capturing from debug upwards lets the count of records below prove that skipped lines are
  // silent at that level too.
  Capture log(Level::debug);
  RangerdPeer rangerd(sending({
      frame_line({100}, {5}),  // before the reply: published all the same
      stream_reply(true),
      "\n",
      "not json\n",
      R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":"busy"}})"
      "\n",
      R"({"jsonrpc":"2.0","method":"tof.other","params":{}})"
      "\n",
      frame_line({200, 201}, {5, 9}),
      frame_line({300, 301, 302}, {9, 9, 255}),
  }));
  FrameCell frames;
  EXPECT_EQ(tof_client::subscribe(rangerd.path(), frames), "rangerd closed the stream");
  // subscribe has returned, so the cell is settled and needs no waiting. It holds one frame, the
  // last: the two earlier ones were replaced.
  const auto frame = frames.load();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->distance_mm, (std::vector<std::int16_t>{300, 301, 302}));
  EXPECT_EQ(frame->status, (std::vector<std::uint8_t>{9, 9, 255}));

  const auto subscribed = log.with_message("theremin: subscribed to the depth stream");
  ASSERT_EQ(subscribed.size(), 1u);
  EXPECT_EQ(subscribed[0].level, Level::warn);
  EXPECT_EQ(subscribed[0].field("sensor"), "vl53l8cx");
  EXPECT_EQ(subscribed[0].field("hz"), "15");
  EXPECT_EQ(log.records().size(), 1u) << "skipped lines log nothing";

  const auto request = rpc::Request::read(rangerd.requests().at(0));
  ASSERT_TRUE(request);
  EXPECT_EQ(request->method, "tof.stream");
  EXPECT_EQ(request->id, rpc::Id::number(1));
}

TEST(DepthStream, AnOverlongLineEndsTheSubscription) {
  // The line is one character over the limit. The valid frame behind it would reach the cell if
  // reading went on.
  RangerdPeer rangerd(sending(
      {stream_reply(true), std::string(DEPTH_LINE_LIMIT + 1, 'x') + "\n", frame_line({1}, {5})}));
  FrameCell frames;
  EXPECT_EQ(tof_client::subscribe(rangerd.path(), frames), "read: a line is longer than 64 KiB");
  EXPECT_FALSE(frames.load()) << "nothing after it is read";
}

TEST(DepthStream, ARefusalEndsTheSubscriptionAndIsTriedAgainTwoSecondsLater) {
  Capture log(Level::debug);
  // The first connection stays open until the client closes it. If the client waited for more
  // after the refusal, there would be no second connection and the wait below would fail.
  RangerdPeer rangerd([](int fd, std::size_t index) {
    testing::write_all(fd, stream_reply(false, "sensor asleep"));
    // Left open: the reader must end the subscription itself.
    if (index == 0) testing::wait_for_close(fd);
  });
  auto frames = std::make_shared<FrameCell>();
  frames->store(std::make_shared<const DepthFrame>());
  // The reader gets a weak pointer, so the test's own pointer is what keeps the cell alive.
  std::thread reader(read_depth_stream, rangerd.path(), std::weak_ptr<FrameCell>(frames));
  ASSERT_TRUE(eventually([&] { return rangerd.connections() >= 2; }));
  // Has to come before join: while the cell exists the reader keeps trying, and join would not
  // return.
  frames.reset();  // the reader ends at its next attempt
  reader.join();

  const auto refused = log.with_message("theremin: rangerd refused the depth stream");
  // At least one, not exactly one, because the number of attempts before the cell went away
  // depends on timing.
  ASSERT_GE(refused.size(), 1u);
  EXPECT_EQ(refused[0].level, Level::warn);
  EXPECT_EQ(refused[0].field("unavailable"), "sensor asleep");
  EXPECT_TRUE(log.with_message("theremin: subscribed to the depth stream").empty());
  const auto ended = log.with_message("theremin: the depth stream ended");
  ASSERT_GE(ended.size(), 1u);
  EXPECT_EQ(ended[0].level, Level::debug);
  EXPECT_EQ(ended[0].target, "gaitd::theremin");
  // The peer's reason appears twice: alone in the warning about the refusal, and inside the text
  // with which the attempt ended.
  EXPECT_EQ(ended[0].field("why"), "rangerd refused the stream: sensor asleep");
}

}  // namespace
}  // namespace gaitd::theremin
