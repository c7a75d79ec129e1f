// The texts the update commands make of patchd's records: transcripts, log
// lines, the journal query, ages and source freshness, and the quoting of
// the command lines printed for pasting.
#include <gaitctl/commands/shared/update_texts.hpp>
#include <gaitctl/commands/update/shell_quote.hpp>
#include <gaitctl/commands/update/update_transcript.hpp>
#include <gaitctl/commands/update/utc_time.hpp>
#include <json/reader.hpp>
#include <json/writer.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace gaitctl::commands;

// Failures are recorded with EXPECT because gtest's ASSERT macros need a function returning void.
// After one, the caller goes on with a default transcript and its own comparison fails as well.
rpc::RunTranscript transcript_of(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value) << text;
  // A failed parse passes on a default value, so the error object is never dereferenced as if it
  // held JSON.
  auto transcript = json::read_value<rpc::RunTranscript>(value ? *value : json::Value());
  EXPECT_TRUE(transcript) << (transcript ? "" : transcript.error().text);
  return transcript ? *transcript : rpc::RunTranscript{};
}

// The transcript of one run with these events.
std::string rendered(std::string_view events, std::string_view available = "[]") {
  // `events` goes between the brackets as bare objects joined by commas, while `available` brings
  // its own brackets. The heading therefore reads run 7 and daemon in each test that renders
  // through here.
  return transcript::render(
      transcript_of(std::string(R"({"run":7,"component":"daemon","events":[)") +
                    std::string(events) + "],\"available\":" + std::string(available) + "}"));
}

// The event lines alone: what follows the heading's empty line.
std::vector<std::string> event_lines(std::string_view events) {
  // Leaving `available` at its default empty list keeps the footer out of the text, so what
  // follows the heading is event rows only.
  const std::string text = rendered(events);
  std::vector<std::string> lines;
  std::size_t at = text.find("\n\n");
  EXPECT_NE(at, std::string::npos) << text;
  // Skipping two characters passes both newlines of the empty line. Each row has to end in a
  // newline, since the next one is looked for just behind it.
  for (at += 2; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// Counting from zero, the detail of an event starts at column 34: 2 of indent, 8 of time, 2 of
// gap, 7 of offset, 2 of gap, 12 of label and a space. The bar stands in column 33, just before
// it.
const std::string kContinuation = std::string(33, ' ') + "│ ";

TEST(UpdateTranscript, AWholeRunReadsAsHeadingEventsAndTheRunsKept) {
  // The gaps between these times are 2, 1, 60, 0, 3600 and 1 seconds, so one run shows offsets in
  // seconds, minutes and hours as well as the blank one. The kept runs are listed newest first,
  // yet the footer has to read "3 to 12".
  const std::string text = rendered(
      R"({"at":1700000000,"event":"began","component":"daemon","target":"latest",
          "installed":"0.14.0","source":"github","requested_by":"operator"},
         {"at":1700000002,"event":"phase","phase":"downloading","detail":"from github"},
         {"at":1700000003,"event":"manifest","version":"0.15.1","bytes":1500000,
          "sha256":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
          "url":"https://example.org/a.tar","signed_by":"release key",
          "source_revision":"abcdef0123"},
         {"at":1700000063,"event":"hook","hook":"pre-swap","exit_code":3,
          "output":"one\r\n\ntwo\n"},
         {"at":1700000063,"event":"unit","unit":"gaitd.service","action":"restarted",
          "detail":"took 2 s"},
         {"at":1700003663,"event":"health","passed":true},
         {"at":1700003664,"event":"ended","outcome":{"kind":"success"},
          "summary":"0.14.0 → 0.15.1 applied"})",
      "[12,9,3]");
  // `began` feeds the heading and gets no row, though the +2s after it is still counted from its
  // time. Sizes step by 1000, so 1500000 bytes read as 1.5 MB. The digest is cut to eight
  // characters and the revision to seven, each with an ellipsis.
  EXPECT_EQ(text,
            "run 7 · daemon · 2023-11-14 22:13:20 UTC\n"
            "  0.14.0 → 0.15.1 applied\n"
            "  asked for latest, from github, onto 0.14.0\n"
            "  requested by operator\n"
            "\n"
            "  22:13:22      +2s  downloading  from github\n"
            "  22:13:23      +1s  manifest     0.15.1 · 1.5 MB · sha256 01234567… · signed by "
            "release key · rev abcdef0…\n" +
                kContinuation + "https://example.org/a.tar\n" +
                "  22:14:23   +1m00s  hook         pre-swap, exit 3\n" + kContinuation + "one\n" +
                kContinuation + "\n" + kContinuation + "two\n" +
                "  22:14:23           unit         gaitd.service: restarted — took 2 s\n"
                "  23:14:23   +1h00m  health       the robot reported healthy\n"
                "  23:14:24      +1s  ended        0.14.0 → 0.15.1 applied\n"
                "\n"
                "  runs 3 to 12 are kept · `gaitctl update log` says what each did\n");
}

TEST(UpdateTranscript, GapsSinceTheEventBefore) {
  struct Case {
    std::int64_t gap;
    std::string offset;
  };
  // Below an hour the seconds are shown, from an hour on they are dropped: 7322 s is 2 h 2 min 2 s
  // and reads +2h02m. Hours do not roll over into days, so three days are +72h00m. A gap of zero
  // or a step backwards leaves the offset blank.
  const Case cases[] = {{59, "+59s"},     {60, "+1m00s"},   {3599, "+59m59s"},
                        {3600, "+1h00m"}, {7322, "+2h02m"}, {0, ""},
                        {-5, ""},         {1, "+1s"},       {86400 * 3, "+72h00m"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gap);
    // The first event is `began`, which has no line but is still the one before.
    auto lines =
        event_lines(R"({"at":1000,"event":"began","component":"d","target":"t","source":"s"},)"
                    R"({"at":)" +
                    std::to_string(1000 + c.gap) + R"(,"event":"note","text":"n"})");
    // One line for two events shows that `began` printed nothing.
    ASSERT_EQ(lines.size(), 1u);
    // The offset is right-aligned in seven columns starting at column 12, behind the indent, the
    // time and a gap of two. "+59s" is therefore preceded by three spaces, and a blank offset is
    // seven spaces.
    EXPECT_EQ(lines[0].substr(12, 7), std::string(7 - c.offset.size(), ' ') + c.offset);
  }
  // The very first event has no offset, and times far apart do not overflow.
  auto lines = event_lines(R"({"at":-9223372036854775808,"event":"note","text":"a"},)"
                           R"({"at":9223372036854775807,"event":"note","text":"b"})");
  ASSERT_EQ(lines.size(), 2u);
  // Times before 1970 still count forward within their day: the smallest value lies 30592 seconds
  // past a midnight, which is 08:29:52.
  EXPECT_EQ(lines[0], "  08:29:52           note         a");
  // The distance is 2^64 - 1 seconds, more than a signed 64-bit number holds. Divided by 3600 it
  // gives 5124095576030431 hours with 15 seconds left, hence 00m. An offset wider than its column
  // pushes the rest to the right instead of being cut.
  EXPECT_EQ(lines[1], "  15:30:07  +5124095576030431h00m  note         b");
}

TEST(UpdateTranscript, LabelsAndDetailsOfEachKind) {
  struct Case {
    // The members that follow `at`, without the braces, which the loop adds.
    std::string event;
    // The expected row from the label column on.
    std::string line;
  };
  // The values sit on the edges of the rules. 999 stays in bytes and 1000 becomes 1.0 kB, while GB
  // is the largest unit, so 5000000000000 reads 5000.0 GB. An eight-character digest and a
  // seven-character revision stay whole. The nine é, two bytes each in UTF-8, are cut after the
  // eighth character and not after the eighth byte. Exit code 0 and an absent one look alike, and
  // an unknown kind still gets a row.
  const Case cases[] = {
      {R"("event":"phase","phase":"rolling_back","detail":"health gate failed")",
       "ROLLING BACK health gate failed"},
      {R"("event":"phase","phase":"running_pre_hook")", "pre-hook"},
      {R"("event":"phase","phase":"health_gate")", "health gate"},
      {R"("event":"manifest","version":"1.0.0","sha256":"01234567")",
       "manifest     1.0.0 · sha256 01234567"},
      {R"("event":"manifest","version":"1.0.0","sha256":"ab","bytes":999)",
       "manifest     1.0.0 · 999 B · sha256 ab"},
      {R"("event":"manifest","version":"1.0.0","sha256":"ab","bytes":1000)",
       "manifest     1.0.0 · 1.0 kB · sha256 ab"},
      {R"("event":"manifest","version":"1.0.0","sha256":"ab","bytes":5000000000000)",
       "manifest     1.0.0 · 5000.0 GB · sha256 ab"},
      {R"("event":"manifest","version":"1.0.0","sha256":"ééééééééé","source_revision":"1234567")",
       "manifest     1.0.0 · sha256 éééééééé… · rev 1234567"},
      {R"("event":"hook","hook":"post","exit_code":0,"output":"")", "hook         post"},
      {R"("event":"hook","hook":"post","output":"")", "hook         post"},
      {R"("event":"hook","hook":"post","exit_code":-2,"output":"")", "hook         post, exit -2"},
      {R"("event":"unit","unit":"gaitd","action":"stopped")", "unit         gaitd: stopped"},
      {R"("event":"health","passed":true,"detail":"ok")", "health       passed — ok"},
      {R"("event":"health","passed":false,"detail":"no heartbeat")",
       "health       FAILED — no heartbeat"},
      {R"("event":"health","passed":false)", "health       FAILED"},
      {R"("event":"truncated","dropped":12)", "truncated    12 further events were not recorded"},
      {R"("event":"telemetry","x":1)",
       "?            an event from a newer release, which this gaitctl cannot read"},
      {R"("event":"note","text":"  ")", "note"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    auto lines = event_lines(R"({"at":0,)" + c.event + "}");
    ASSERT_FALSE(lines.empty());
    // With a single event there is no gap to show, so eleven spaces separate time and label: two,
    // the blank seven of the offset, and two.
    EXPECT_EQ(lines[0], "  00:00:00           " + c.line);
  }
}

TEST(UpdateTranscript, RunsCutShortOrEmptyAndTheFooterRule) {
  // Without an `ended` event the notice takes the place of the summary, and the heading falls back
  // on the time of the first event, here not a `began`. The kept runs 4 and 4 span no range, so no
  // footer follows.
  EXPECT_EQ(rendered(R"({"at":0,"event":"phase","phase":"swapping"})", "[4,4]"),
            "run 7 · daemon · 1970-01-01 00:00:00 UTC\n"
            "  this run has no ending: it was cut short, most likely by patchd restarting itself\n"
            "  or by the power going away. A later run carries the verdict — check the newest.\n"
            "\n"
            "  00:00:00           swapping\n");
  // A run with no events has no time to show and gets no notice about being cut short. One kept
  // run is not enough for a footer.
  EXPECT_EQ(rendered("", "[5]"), "run 7 · daemon · no events recorded\n\n");
  // The footer takes the lowest and highest number whatever their order, and brings its own empty
  // line.
  EXPECT_EQ(rendered("", "[5,1]"),
            "run 7 · daemon · no events recorded\n\n"
            "\n  runs 1 to 5 are kept · `gaitctl update log` says what each did\n");
}

TEST(UpdateTranscript, HookOutputContinuesUnderTheLine) {
  struct Case {
    std::string output;
    std::vector<std::string> continued;
  };
  // A newline ends a row, so a final one adds no empty row, while a lone newline is one empty row
  // and blank rows in the middle stay. One carriage return is taken off the end of each row, even
  // without a newline behind it, so of two in a row the first remains.
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\r\nb\r", {"a", "b"}},
      {"\n", {""}},
      {"a\n\n\nb", {"a", "", "", "b"}},
      {"a\r\r\n", {"a\r"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    // Writing the event through the JSON writer escapes the newlines and carriage returns, which
    // may not stand raw inside a JSON string.
    json::Object event{{"at", 0}, {"event", "hook"}, {"hook", "h"}, {"output", c.output}};
    auto lines = event_lines(json::to_string(event));
    // The extra row is the hook's own line. Stopping here on a mismatch keeps the indexing below
    // in range.
    ASSERT_EQ(lines.size(), c.continued.size() + 1);
    for (std::size_t i = 0; i < c.continued.size(); ++i)
      EXPECT_EQ(lines[i + 1], kContinuation + c.continued[i]);
  }
}

TEST(UpdateJournal, UnitsQueryAndFilter) {
  auto t = transcript_of(
      R"({"run":1,"component":"d","events":[
          {"at":1,"event":"unit","unit":"gaitd","action":"stop"},
          {"at":2,"event":"unit","unit":"patchd","action":"restart"},
          {"at":3,"event":"note","text":"x"},
          {"at":4,"event":"unit","unit":"gaitd","action":"start"},
          {"at":5,"event":"unit","unit":"joyd","action":"start"}]})");
  // gaitd has two unit events but is listed once, and patchd comes before it although gaitd's
  // first event is earlier. The note adds nothing.
  EXPECT_EQ(update_run_units(t), (std::vector<std::string>{"patchd", "gaitd", "joyd"}));
  // The result is an argument list, one element per argument, with the bounds written as @ and
  // seconds since 1970, so they do not depend on a time zone. journalctl shows entries matching
  // any one of the repeated --unit options.
  EXPECT_EQ(transcript::journal_lines(1700000000, 1700000160, {"patchd", "gaitd"}),
            (std::vector<std::string>{"journalctl", "--utc", "--no-pager", "--since=@1700000000",
                                      "--until=@1700000160", "--unit=patchd", "--unit=gaitd"}));

  // True means the line stays. The line logged by updater::hooks goes, the one by updater::swap
  // stays. The "-- No entries --" marker counts only at the start of a line, after optional
  // blanks, so the same words further in do not drop it.
  const std::pair<std::string_view, bool> lines[] = {
      {"Nov 14 22:13:21 robot patchd[12]: INFO updater::hooks: pre-swap said hi", false},
      {"-- No entries --", false},
      {"  -- No entries --", false},
      {"\t-- No entries -- at all", false},
      {"the journal said -- No entries -- here", true},
      {"Nov 14 22:13:21 robot patchd[12]: INFO updater::swap: swapped", true},
      {"", true},
      {"   ", true},
      {"-- No", true},
  };
  for (const auto& [line, kept] : lines) EXPECT_EQ(transcript::hook_output(line), kept) << line;
}

TEST(UpdateJournal, CommandLinesForPastingAreQuoted) {
  // Words of plain characters pass unchanged, and anything the shell would split or expand puts
  // the whole argument in single quotes. A single quote inside closes the quoting, adds an escaped
  // quote and opens it again. The empty argument needs '' or it would vanish from the command
  // line.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"--unit=patchd", "--unit=patchd"}, {"--since=@-5", "--since=@-5"},
      {"--unit=a b", "'--unit=a b'"},     {"--unit=x;reboot", "'--unit=x;reboot'"},
      {"--unit=$(id)", "'--unit=$(id)'"}, {"--unit=it's", "'--unit=it'\\''s'"},
      {"--unit=a\nb", "'--unit=a\nb'"},   {"", "''"},
  };
  for (const auto& [argument, quoted] : cases) EXPECT_EQ(gaitctl::shell_quoted(argument), quoted);
  // Each argument is quoted by itself and then joined with spaces, so only the one with
  // backquotes, which a shell would run as a command, is changed.
  EXPECT_EQ(gaitctl::shell_command_line({"journalctl", "--unit=a`b`", "--utc"}),
            "journalctl '--unit=a`b`' --utc");
}

TEST(UtcTime, CalendarTextsOfTimes) {
  // -1 has to fall back to the day before, not round towards zero. 2000 is divisible by 400 and
  // has a 29 February, while 2100 is not a leap year. The last two rows are the first second of
  // year 1 and the last one with a four-digit year.
  const std::pair<std::int64_t, std::string_view> cases[] = {
      {0, "1970-01-01 00:00:00"},
      {-1, "1969-12-31 23:59:59"},
      {1700000000, "2023-11-14 22:13:20"},
      {951782400, "2000-02-29 00:00:00"},
      {4107542400, "2100-03-01 00:00:00"},
      {-62135596800, "0001-01-01 00:00:00"},
      {253402300799, "9999-12-31 23:59:59"},
  };
  for (const auto& [seconds, text] : cases) {
    EXPECT_EQ(gaitctl::journal_time_text(seconds), text) << seconds;
  }
  EXPECT_EQ(gaitctl::utc_time_of_day(-1), "23:59:59");
  // Every time has a text, the extremes too.
  EXPECT_FALSE(gaitctl::journal_time_text(std::numeric_limits<std::int64_t>::min()).empty());
  // Only the presence of a text is checked for the extremes, so their exact form is left open.
  EXPECT_FALSE(gaitctl::journal_time_text(std::numeric_limits<std::int64_t>::max()).empty());
}

// Reports a failure and falls back to a default entry in the same way as `transcript_of`.
rpc::LogEntry log_entry(std::string_view text) {
  auto value = json::parse(text);
  auto entry = json::read_value<rpc::LogEntry>(value ? *value : json::Value());
  EXPECT_TRUE(entry) << text;
  return entry ? *entry : rpc::LogEntry{};
}

TEST(UpdateLog, LinesAndAppliedTexts) {
  // The run number is right-aligned in four columns, with a dash when absent, and the component is
  // padded to ten characters plus a space. Longer values are printed whole and shift the rest.
  // Padding counts characters: the two of 模型 get eight more, though they take six bytes. The
  // version text depends on which of `from` and `to` are present.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"at":1700000000,"component":"daemon","from":"0.14.0","to":"0.15.1",
           "outcome":{"kind":"success"},"run":12})",
       "  12  2023-11-14 22:13:20  daemon     0.14.0 → 0.15.1: applied"},
      {R"({"at":0,"component":"model","from":"1.0.0","outcome":{"kind":"rolled_back","reason":"hot"}})",
       "   -  1970-01-01 00:00:00  model      from 1.0.0: ROLLED BACK — hot"},
      {R"({"at":0,"component":"a-very-long-name","to":"2.0.0","outcome":{"kind":"success"},"run":12345})",
       "12345  1970-01-01 00:00:00  a-very-long-name 2.0.0: applied"},
      {R"({"at":0,"component":"模型","outcome":{"kind":"aborted","reason":"busy"},"run":3})",
       "   3  1970-01-01 00:00:00  模型         unknown version: refused — busy"},
  };
  for (const auto& [entry, line] : cases) EXPECT_EQ(update_log_line(log_entry(entry)), line);
  EXPECT_EQ(applied_line(log_entry(
                R"({"at":0,"component":"d","outcome":{"kind":"aborted","reason":"busy"}})")),
            "unknown version: refused — busy");
}

TEST(UpdateTexts, AgesAndSourceFreshness) {
  // Ages are cut down to whole units, never rounded up: 90 s is 1 minute, and 86399 s, one second
  // short of a day, is 23 hours.
  const std::pair<std::uint64_t, std::string_view> ages[] = {
      {0, "just now"},         {59, "just now"},         {60, "1 minute ago"},
      {90, "1 minute ago"},    {3599, "59 minutes ago"}, {3600, "1 hour ago"},
      {86399, "23 hours ago"}, {86400, "1 day ago"},     {172800, "2 days ago"},
  };
  for (const auto& [seconds, text] : ages) EXPECT_EQ(age_text(seconds), text) << seconds;

  using namespace freshness;
  // Nothing reported gives no text at all, unlike the states below, which each have a sentence.
  EXPECT_EQ(source_freshness_text(NotReported{}), std::nullopt);
  EXPECT_EQ(source_freshness_text(NeverAnswered{}), "source has never answered on this robot");
  EXPECT_EQ(source_freshness_text(NotCheckedYet{}),
            "source not checked yet (`gaitctl update check` checks it now)");
  EXPECT_EQ(source_freshness_text(AnsweredTimeUnknown{}),
            "source answers, but when is not recorded: this clock was not set");
  // The time of the answer comes first and the present second: 1090 - 1000 is 90 seconds, cut to
  // one minute.
  EXPECT_EQ(source_freshness_text(answered_freshness(1000, 1090)),
            "source last answered 1 minute ago");
  // A single second ahead of the clock is enough to give up on an age.
  EXPECT_EQ(source_freshness_text(answered_freshness(1091, 1090)),
            "source last answered at a time this clock has not reached (not synced yet?)");
  const auto extreme = answered_freshness(std::numeric_limits<std::int64_t>::min(),
                                          std::numeric_limits<std::int64_t>::max());
  // std::get throws when the variant holds another alternative, so the test stops here first.
  ASSERT_TRUE(std::holds_alternative<AnsweredAgo>(extreme));
  // The span from the smallest to the largest time is exactly the largest unsigned 64-bit value; a
  // signed subtraction would overflow.
  EXPECT_EQ(std::get<AnsweredAgo>(extreme).seconds, std::numeric_limits<std::uint64_t>::max());
}

TEST(UpdateTexts, SourceWarningsOnlyForSourcesThatLookUnreachable) {
  using namespace freshness;
  const std::string tail =
      ".\n  A robot that cannot reach it still reads as up to date, because the only thing\n"
      "  that fails is the check. ";
  const std::string journal_hint = "`journalctl -u patchd` has each attempt and why.";
  EXPECT_EQ(source_warning("daemon", AnsweredAgo{604799}, std::nullopt), std::nullopt);
  // The limit is 7 × 86400 = 604800 seconds, and reaching it is enough; one second less stays
  // quiet.
  EXPECT_EQ(source_warning("daemon", AnsweredAgo{604800}, std::nullopt),
            "the daemon update source has not answered in 7 days" + tail + journal_hint);
  // 1209599 is one second short of 14 days, so it counts as 13. A known error from the last check
  // replaces the journal hint.
  EXPECT_EQ(source_warning("model", AnsweredAgo{1209599}, "dns failed"),
            "the model update source has not answered in 13 days" + tail +
                "The last check failed: dns failed\n  `gaitctl update check` tries again now.");
  EXPECT_EQ(source_warning("daemon", NeverAnswered{}, std::nullopt),
            "the daemon update source has not answered once on this robot" + tail + journal_hint);
  EXPECT_EQ(source_warning("daemon", AnsweredInFuture{}, std::nullopt),
            "the daemon update source last answered at a time this clock has not reached, so how "
            "long ago is not known" +
                tail + journal_hint);
  // These three states say nothing about whether the source can be reached, so they give no
  // warning even when an error text is passed along.
  for (const SourceFreshness& quiet :
       {SourceFreshness{NotReported{}}, SourceFreshness{NotCheckedYet{}},
        SourceFreshness{AnsweredTimeUnknown{}}}) {
    EXPECT_EQ(source_warning("daemon", quiet, "x"), std::nullopt);
  }
}

}  // namespace
