/*
 * Checks how received bytes become a percentage and when a running download reports it. run_pacer
 * feeds one ProgressPacer a timeline of pieces and compares each answer, so every step depends on
 * what the earlier ones sent. Times are passed in as values, so nothing sleeps.
 */
#include "corvane/delivery/progress.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace corvane::delivery::download {
namespace {

using std::chrono::milliseconds;

TEST(ProgressPercent, RoundsHalvesUpAndClampsUnknownIsMinusOne) {
  struct Case {
    std::uint64_t received, total;
    std::int32_t percent;
  };
  // Multiplying these values by 100 would overflow 64 bits, so the last rows rule out that
  // arithmetic. On halves, 1/200 is 0.5 % and gives 1, while 1/201 falls just below and gives 0.
  const auto most = std::numeric_limits<std::uint64_t>::max();
  const std::vector<Case> cases = {
      {0, 0, -1},    {5, 0, -1},        {0, 10, 0},           {1, 200, 1},
      {1, 201, 0},   {199, 200, 100},   {398, 400, 100},      {397, 400, 99},
      {20, 10, 100}, {most, most, 100}, {most / 2, most, 50},
  };
  for (const auto& c : cases)
    EXPECT_EQ(percent_of(c.received, c.total), c.percent) << c.received << "/" << c.total;
}

struct Step {
  int at_ms;
  std::uint64_t received;
  // Empty means that the piece must send nothing.
  std::optional<DownloadProgress> sent;
};

void run_pacer(bool knowledge, std::uint64_t total, const std::vector<Step>& steps) {
  const auto start = ProgressPacer::Clock::time_point{} + std::chrono::hours(1);
  ProgressPacer pacer(knowledge, total, start);
  for (const auto& step : steps) {
    const auto sent = pacer.after_piece("k", step.received, start + milliseconds(step.at_ms));
    // Guards the dereferences below; on a mismatch it leaves this helper, not the calling test.
    ASSERT_EQ(sent.has_value(), step.sent.has_value()) << step.at_ms << " ms";
    if (!sent) continue;
    EXPECT_EQ(sent->key, "k");
    EXPECT_EQ(sent->percent, step.sent->percent) << step.at_ms << " ms";
    EXPECT_EQ(sent->received, step.sent->received);
    EXPECT_EQ(sent->total, step.sent->total) << step.at_ms << " ms";
  }
}

// With no total, the single event gives the received count, 20, as its total too. The percentage
// then stays at -1, so later pieces are silent.
TEST(ProgressPacing, AnOrdinaryDownloadOfUnknownSizeSendsOneInLoopEvent) {
  run_pacer(
      false, 0,
      {{100, 10, {}}, {150, 20, DownloadProgress{"k", -1, 20, 20}}, {400, 30, {}}, {900, 40, {}}});
}

TEST(ProgressPacing, AnOrdinaryDownloadOfKnownSizeSendsOnlyPercentChangesAtMostEvery150Ms) {
  // At 149 ms even 50 % is too early. The silent piece at 200 ms does not restart the wait, since
  // 210 ms may send. After that, 300 ms is only 90 ms later, while 360 ms is exactly 150. 204 of
  // 1000 still rounds to 20 and is dropped.
  run_pacer(false, 1000,
            {{149, 500, {}},
             {200, 4, {}},  // still 0 %
             {210, 6, DownloadProgress{"k", 1, 6, 1000}},
             {300, 200, {}},  // too soon after the last one
             {360, 200, DownloadProgress{"k", 20, 200, 1000}},
             {600, 204, {}},
             {700, 1000, DownloadProgress{"k", 100, 1000, 1000}},
             {900, 1000, {}}});
}

TEST(ProgressPacing, AKnowledgeDownloadSendsEvery150MsAndNeverShows100) {
  // Here an unchanged percentage is sent again, as at 450 ms, and a complete count is capped at
  // 99.
  run_pacer(true, 1000,
            {{150, 0, DownloadProgress{"k", 0, 0, 1000}},
             {299, 10, {}},
             {300, 10, DownloadProgress{"k", 1, 10, 1000}},
             {450, 10, DownloadProgress{"k", 1, 10, 1000}},
             {600, 1000, DownloadProgress{"k", 99, 1000, 1000}}});
  // An unknown total stays 0 here instead of taking the received count.
  run_pacer(true, 0, {{150, 7, DownloadProgress{"k", -1, 7, 0}}});
}

TEST(ProgressPacing, AnEmptyKeySendsNothing) {
  // Half the bytes and an hour since the start would make an event due, so only the empty key
  // holds it back.
  ProgressPacer pacer(false, 10, {});
  EXPECT_EQ(pacer.after_piece("", 5, ProgressPacer::Clock::time_point{} + std::chrono::hours(1)),
            std::nullopt);
}

}  // namespace
}  // namespace corvane::delivery::download
