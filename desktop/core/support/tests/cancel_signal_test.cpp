#include "corvane/cancel_signal.hpp"

#include <gtest/gtest.h>
#include <poll.h>

#include <optional>
#include <stop_token>
#include <thread>

namespace corvane {
namespace {

TEST(CancelSignal, AWatcherSeesAWriteMadeBeforeItStartedWaiting) {
  CancelWriter writer;
  auto watcher = writer.watcher();
  EXPECT_FALSE(watcher.cancelled());
  writer.cancel();
  EXPECT_TRUE(watcher.cancelled());
  EXPECT_TRUE(watcher.flag().load());
  EXPECT_TRUE(watcher.wait_for_change({}));
}

TEST(CancelSignal, AWaitEndsWithTheWriteTheWritersEndOrTheStopRequest) {
  std::optional<CancelWriter> writer(std::in_place);
  auto watcher = writer->watcher();
  std::jthread write([&] { writer->cancel(); });
  EXPECT_TRUE(watcher.wait_for_change({}));
  write.join();
  // The write is seen; the next wait lasts until the writer goes.
  std::jthread drop([&] { writer.reset(); });
  EXPECT_TRUE(watcher.wait_for_change({}));
  drop.join();

  CancelWriter quiet;
  auto waiting = quiet.watcher();
  std::stop_source stop;
  std::jthread stopper([&] { stop.request_stop(); });
  EXPECT_FALSE(waiting.wait_for_change(stop.get_token()));
  EXPECT_FALSE(waiting.cancelled());
}

TEST(CancelSignal, AMovedWriterStillReachesItsWatchers) {
  CancelWriter first;
  auto watcher = first.watcher();
  CancelWriter second = std::move(first);
  second.cancel();
  EXPECT_TRUE(watcher.cancelled());
}

bool readable(int fd, int timeout_ms) {
  pollfd wait{fd, POLLIN, 0};
  return poll(&wait, 1, timeout_ms) == 1 && (wait.revents & POLLIN);
}

TEST(CancelSignal, TheWakeDescriptorTurnsReadableWithTheCancelAndStaysSo) {
  CancelWriter writer;
  const auto watcher = writer.watcher();
  const auto fd = watcher.wake_descriptor();
  ASSERT_TRUE(fd.has_value()) << fd.error().text;
  EXPECT_FALSE(readable(*fd, 0));
  EXPECT_EQ(watcher.wake_descriptor().value(), *fd);  // one descriptor per signal
  std::jthread cancel([&] { writer.cancel(); });
  EXPECT_TRUE(readable(*fd, -1));  // a poll that sleeps is woken
  cancel.join();
  writer.cancel();
  EXPECT_TRUE(readable(*fd, 0));

  // Asked for after the cancel, it is readable from the start.
  CancelWriter late;
  late.cancel();
  EXPECT_TRUE(readable(late.watcher().wake_descriptor().value(), 0));

  // A writer that goes without cancelling leaves it quiet.
  std::optional<CancelWriter> leaving(std::in_place);
  const auto left = leaving->watcher();
  const int quiet = left.wake_descriptor().value();
  leaving.reset();
  EXPECT_FALSE(readable(quiet, 0));
}

}  // namespace
}  // namespace corvane
