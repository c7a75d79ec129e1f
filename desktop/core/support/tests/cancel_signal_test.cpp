#include "corvane/cancel_signal.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace corvane
