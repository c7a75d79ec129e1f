/*
 * Tests logging from two sides. Inside this process, captures hand back records as structures and
 * render_fields is compared as text. The level filter and the queue are tested from outside:
 * LOG_PROBE runs with an environment chosen by the test, and its printed lines are counted or
 * parsed.
 */
#include "zorl/log.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Counts how often a line formats it.
struct Counted {
  // A pointer, so that formatting a const value can still count in the test's own variable.
  int* formats;
};

}  // namespace

template <>
struct fmt::formatter<Counted> : fmt::formatter<int> {
  auto format(const Counted& counted, fmt::format_context& ctx) const {
    ++*counted.formats;
    // The fixed 7 is the text the capture is later asked for; the count travels separately through
    // the pointer.
    return fmt::formatter<int>::format(7, ctx);
  }
};

namespace {

TEST(LogFields, AreFormattedOnlyForALineThatIsWrittenOrCaptured) {
  int formats = 0;
  zorl::log::trace("gaitd::test", "below the default filter", {{"n", Counted{&formats}}});
  EXPECT_EQ(formats, 0);
  {
    zorl::log::Capture capture;
    // The same call as above, but a live capture wants the line although the filter does not, so
    // its field is formatted once.
    zorl::log::trace("gaitd::test", "below the default filter", {{"n", Counted{&formats}}});
    EXPECT_EQ(formats, 1);
    EXPECT_EQ(capture.records().at(0).field("n"), "7");
  }
  // The capture has ended, so this line is formatted only because it passes the filter: 1 + 1 = 2.
  zorl::log::warn("gaitd::test", "above the default filter", {{"n", Counted{&formats}}});
  EXPECT_EQ(formats, 2);
}

TEST(LogFields, RenderAsKeyValueInDisplayForm) {
  EXPECT_EQ(zorl::log::render_fields({{"path", "/a/b"}, {"hz", 50}, {"ok", true}}),
            " path=/a/b hz=50 ok=true");
  EXPECT_EQ(zorl::log::render_fields({{"ignored", "[lights], audio.volume, volume"}, {"empty", ""}}),
            " ignored=[lights], audio.volume, volume empty=");
  // Quotes, spaces and equals signs pass through as they are, so a rendered line is for reading
  // and cannot be split back into its fields with certainty.
  EXPECT_EQ(zorl::log::render_fields({{"q", "say \"hi\" a=b"}}), " q=say \"hi\" a=b");
  // a value from outside cannot start a line of its own
  EXPECT_EQ(zorl::log::render_fields({{"error", "bad\n2026-01-01T00:00:00Z ERROR forged\r"}}),
            " error=bad\\n2026-01-01T00:00:00Z ERROR forged\\r");
}

TEST(LogCapture, SeesStructuredLinesWhateverTheFilter) {
  zorl::log::Capture capture;
  zorl::log::trace("gaitd::test", "below the default filter", {{"n", 3}});
  zorl::log::warn("gaitd::test", "no params file; using defaults", {{"path", "/tmp/x.toml"}});
  auto lines = capture.records();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].level, zorl::log::Level::trace);
  auto warned = capture.with_message("no params file; using defaults");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].target, "gaitd::test");
  EXPECT_EQ(warned[0].field("path"), "/tmp/x.toml");
  // A field that is absent gives nullopt, which keeps it apart from one whose text is empty.
  EXPECT_EQ(warned[0].field("missing"), std::nullopt);
  capture.clear();
  EXPECT_TRUE(capture.records().empty());
}

TEST(LogCapture, MinimumLevelAndNesting) {
  zorl::log::Capture outer;
  {
    zorl::log::Capture warnings(zorl::log::Level::warn);
    zorl::log::info("gaitd::test", "info");
    zorl::log::error("gaitd::test", "error");
    EXPECT_EQ(warnings.records().size(), 1u);
  }
  zorl::log::info("gaitd::test", "after");
  // An inner capture takes nothing away from the outer one: info and error from the inner scope
  // plus the last info make 3, while the inner one kept only the error.
  EXPECT_EQ(outer.records().size(), 3u);
}

// The two variables are unset first, so the caller's environment cannot change the result, and
// then env sets its own. Standard error is merged in because the stall report goes there. If the
// shell cannot be started the text is empty.
std::string run_probe(const std::string& env, const std::string& args = "") {
  std::string command =
      "env -u SPDLOG_LEVEL -u NO_COLOR " + env + " " LOG_PROBE " " + args + " 2>&1";
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 512> buf{};
  while (size_t n = std::fread(buf.data(), 1, buf.size(), pipe)) out.append(buf.data(), n);
  ::pclose(pipe);
  return out;
}

size_t count(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

TEST(LogFilter, DefaultsToInfoAndFollowsSpdlogLevel) {
  struct Case {
    std::string env;
    size_t debug_lines, info_lines, warn_lines;
  };
  // The probe logs each level once under two targets, so a level that passes everywhere counts 2.
  // In the last case debug is open for zorl_control::bus alone and the other target stays at warn:
  // debug 1, info 1, warn 2.
  for (const auto& c : {Case{"NO_COLOR=1", 0, 2, 2}, Case{"NO_COLOR=1 SPDLOG_LEVEL=debug", 2, 2, 2},
                        Case{"NO_COLOR=1 SPDLOG_LEVEL=warn", 0, 0, 2},
                        Case{"NO_COLOR=1 SPDLOG_LEVEL=warn,zorl_control::bus=debug", 1, 1, 2}}) {
    auto out = run_probe(c.env);
    EXPECT_EQ(count(out, "debug line"), c.debug_lines) << c.env << "\n" << out;
    EXPECT_EQ(count(out, "info line"), c.info_lines) << c.env << "\n" << out;
    EXPECT_EQ(count(out, "warn line"), c.warn_lines) << c.env << "\n" << out;
  }
}

// A queueing thread's writer stalled on a full pipe: the burst still
// returns, the oldest queued lines make room and are counted, and the newest
// comes out.
TEST(LogQueue, AStalledWriterDropsTheOldestAndCountsThem) {
  const auto out = run_probe("NO_COLOR=1", "stall");
  unsigned long long dropped = 0;
  int newest = 0;
  ASSERT_EQ(std::sscanf(out.c_str(), "dropped=%llu newest=%d", &dropped, &newest), 2) << out;
  // The probe logs 20000 lines before it reads any, and takes this count before reading too, so
  // more than half the burst had already made room by then.
  EXPECT_GT(dropped, 10000u);
  EXPECT_EQ(newest, 1);
}

TEST(LogFilter, LineNamesTargetAndFieldsAndHasNoColourUnderNoColor) {
  auto plain = run_probe("NO_COLOR=1");
  EXPECT_NE(plain.find("zorl_control::bus: info line path=/etc/robot/gaitd.toml note=two words"),
            std::string::npos)
      << plain;
  EXPECT_EQ(plain.find('\x1b'), std::string::npos);
  // An empty NO_COLOR does not turn colours off; on a pipe spdlog still leaves them out,
  // so only the absence of codes under NO_COLOR is a promise.
}

}  // namespace
