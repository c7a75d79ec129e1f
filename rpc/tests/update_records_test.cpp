/*
 * Pins how update outcomes, log entries, run events, phases and progress notifications are read,
 * with the exact refusal texts. The same type can follow different rules by where it stands: an
 * outcome or phase read directly is strict, while one inside a run event also accepts variant
 * positions and an empty object under a word. Progress is tested through from_notification, which
 * answers with a value or an rpc::Error, so those cases check the error code as well as the
 * message.
 */
#include <rpc/update_records.hpp>

#include "reply_reading.hpp"

#include <gtest/gtest.h>

namespace {

using rpc::Outcome;
using rpc_test::reply_record;
using rpc_test::reply_refusal;

TEST(OutcomeRead, TagStandsAnywhereAndVariantsReadTheirMembers) {
  // All three spellings below must give this one value. In an object the tag may come after the
  // member it governs, so the reader cannot rely on seeing kind first; in an array it has to be
  // the first element.
  const Outcome aborted{Outcome::Kind::aborted, "x"};
  EXPECT_EQ(reply_record<Outcome>(R"({"reason":"x","kind":"aborted"})"), aborted);
  EXPECT_EQ(reply_record<Outcome>(R"({"kind":"aborted","reason":"x"})"), aborted);
  EXPECT_EQ(reply_record<Outcome>(R"(["aborted","x"])"), aborted);
  // Success has no members, so the reason is dropped along with the unknown member. The result
  // equals a default Outcome, which makes success with nothing set the default.
  EXPECT_EQ(reply_record<Outcome>(R"({"kind":"success","reason":"x","extra":1})"), Outcome{});
}

TEST(OutcomeRead, Refusals) {
  // An empty array lacks the tag itself, so it is reported as a missing kind and not as a length.
  // Once the tag is read, lengths count what follows: ["aborted"] gives 0 and ["aborted","a","b"]
  // gives 2. The array form is also stricter than the object form, since ["success",1] is refused
  // while an extra object member is ignored.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"kind":"aborted"})", "missing field `reason`"},
      {R"({"reason":"x"})", "missing field `kind`"},
      {"{}", "missing field `kind`"},
      {"[]", "missing field `kind`"},
      {R"({"kind":"Success"})",
       "unknown variant `Success`, expected one of `success`, `rolled_back`, `aborted`"},
      {R"("aborted")", R"(invalid type: string "aborted", expected internally tagged enum Outcome)"},
      {"null", "invalid type: null, expected internally tagged enum Outcome"},
      {"true", "invalid type: boolean `true`, expected internally tagged enum Outcome"},
      {R"(["aborted"])", "invalid length 0, expected struct variant Outcome::Aborted with 1 element"},
      {R"(["aborted","a","b"])", "invalid length 2, expected 1 element in sequence"},
      {R"(["success",1])", "invalid length 1, expected 0 elements in sequence"},
      {R"({"kind":1,"reason":"x"})", "invalid type: integer `1`, expected variant identifier"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(reply_refusal<Outcome>(text), message) << text;
}

TEST(LogEntryRead, OutcomeTagMustBeAWordAndArraysCountTheFirstMissingMember) {
  // A log entry reads its outcome by the direct rules, so a numeric kind is refused here, although
  // a run record accepts the same object.
  EXPECT_EQ(reply_refusal<rpc::LogEntry>(
                R"({"at":1,"component":"daemon","outcome":{"kind":1,"reason":"x"}})"),
            "invalid type: integer `1`, expected variant identifier");
  // Five of six elements are enough because the last one, run, may be left out. The version before
  // it may be null but must keep its place.
  auto entry = reply_record<rpc::LogEntry>(R"([5,"model",null,"1.2.3",{"kind":"success"}])");
  EXPECT_EQ(entry.at, 5);
  EXPECT_FALSE(entry.from);
  EXPECT_EQ(entry.to, *rpc::Version::parse("1.2.3"));
  EXPECT_FALSE(entry.run);
  // The place that cannot be skipped is the fifth, the outcome, so four elements are refused.
  EXPECT_EQ(reply_refusal<rpc::LogEntry>(R"([5,"model",null,null])"),
            "invalid length 4, expected struct LogEntry with 6 elements");
  // The empty outcome would be refused too, with a missing kind. The message is about the version
  // because that member comes first in the text and reading stops at the first failure.
  EXPECT_EQ(reply_refusal<rpc::LogEntry>(R"({"at":1,"component":"c","from":"1.2","outcome":[]})"),
            "unexpected end of input while parsing patch version number");
  EXPECT_EQ(reply_refusal<rpc::LogEntry>(R"({"at":1,"component":"c","from":12,"outcome":[]})"),
            "invalid type: integer `12`, expected semver version");
}

TEST(RunRecordRead, EventsAreFlattenedBesideTheTime) {
  using namespace rpc::run_event;
  // The event's tag and members sit in the same object as the time, with no nested object for the
  // event.
  auto ended = reply_record<rpc::RunRecord>(
      R"({"at":7,"event":"ended","outcome":{"kind":1,"reason":"x"},"summary":"s"})");
  EXPECT_EQ(ended.at, 7);
  // Kind 1 is a position counted from zero in success, rolled_back, aborted, so it picks
  // rolled_back. Position 5 lies outside 0 to 2 and is refused in the table below.
  EXPECT_EQ(ended.event, rpc::RunEvent(Ended{Outcome{Outcome::Kind::rolled_back, "x"}, "s"}));
  // Inside the event everything is set aside first: positions pick variants,
  // and a word's single member may hold an empty object.
  EXPECT_EQ(reply_record<rpc::RunRecord>(R"({"at":1,"event":1,"phase":{"downloading":{}}})").event,
            rpc::RunEvent(rpc::run_event::Phase{rpc::Phase::downloading, std::nullopt}));
  // An unknown event word or position is kept as Unrecognised and its other members are not
  // checked, so one new kind of event does not make a record unreadable. A known event with a
  // missing or bad member is still refused, as the cases below show.
  EXPECT_EQ(reply_record<rpc::RunRecord>(R"({"at":1,"event":"zz","whatever":[1]})").event,
            rpc::RunEvent(Unrecognised{}));
  EXPECT_EQ(reply_record<rpc::RunRecord>(R"({"at":1,"event":42})").event,
            rpc::RunEvent(Unrecognised{}));
  EXPECT_EQ(reply_record<rpc::RunRecord>(R"({"at":1,"event":"hook","hook":"pre","output":"o"})")
                .event,
            rpc::RunEvent(Hook{"pre", std::nullopt, "o"}));

  // A run record has no array form, because the event's members are spread among its own. Under a
  // phase word, null or an empty object passes, but a number does not.
  const std::pair<std::string_view, std::string_view> refused[] = {
      {R"({"at":1,"event":"ended","outcome":{"kind":5},"summary":"s"})",
       "invalid value: integer `5`, expected variant index 0 <= i < 3"},
      {R"({"at":1})", "missing field `event`"},
      {R"({"event":"note","text":"t"})", "missing field `at`"},
      {R"([1,"note","t"])", "invalid type: sequence, expected struct RunRecord"},
      {R"({"at":1,"event":"note"})", "missing field `text`"},
      {R"({"at":1,"event":"phase","phase":{"downloading":1}})", "invalid type: integer `1`, expected unit"},
  };
  for (const auto& [text, message] : refused)
    EXPECT_EQ(reply_refusal<rpc::RunRecord>(text), message) << text;
}

TEST(PhaseRead, WordsAndSingleMemberMaps) {
  EXPECT_EQ(reply_record<rpc::Phase>(R"("swapping")"), rpc::Phase::swapping);
  EXPECT_EQ(reply_record<rpc::Phase>(R"({"idle":null})"), rpc::Phase::idle);
  // The display name joins capitalised words and differs from the running_post_hook spelling used
  // in JSON, so the two must not be swapped.
  EXPECT_EQ(rpc::display_name(rpc::Phase::running_post_hook), "RunningPostHook");
  // Here {"downloading":{}} is refused, while the same value inside a run event is accepted.
  const std::pair<std::string_view, std::string_view> refused[] = {
      {R"({"idle":1})", "invalid type: integer `1`, expected unit"},
      {R"({"downloading":{}})", "invalid type: map, expected unit"},
      {R"({"idle":null,"swapping":null})", "invalid value: map, expected map with a single key"},
      {"3", "invalid type: integer `3`, expected string or map"},
      {R"("Downloading")",
       "unknown variant `Downloading`, expected one of `idle`, `preflight`, `checking`, "
       "`downloading`, `verifying`, `extracting`, `running_pre_hook`, `swapping`, "
       "`running_post_hook`, `applying`, `health_gate`, `committing`, `rolling_back`"},
  };
  for (const auto& [text, message] : refused)
    EXPECT_EQ(reply_refusal<rpc::Phase>(text), message) << text;
}

// Builds the request that from_notification takes. An empty params leaves the member unset, which
// is not the same as passing the text null. The parse result is dereferenced without a check, so
// params must be valid JSON.
rpc::Request notification(std::string method, std::optional<std::string_view> params) {
  rpc::Request request{"2.0", std::nullopt, std::move(method), std::nullopt};
  if (params) request.params = *json::parse(*params);
  return request;
}

TEST(ProgressFromNotification, AcceptsOnlyReadableProgress) {
  auto progress = rpc::Progress::from_notification(notification(
      "update.progress", R"({"component":"daemon","phase":"downloading","percent":42})"));
  ASSERT_TRUE(progress);
  EXPECT_EQ(*progress, (rpc::Progress{"daemon", rpc::Phase::downloading, 42, std::nullopt}));
  progress = rpc::Progress::from_notification(
      notification("update.progress", R"(["model","verifying",null,"sig ok"])"));
  ASSERT_TRUE(progress);
  EXPECT_EQ(*progress, (rpc::Progress{"model", rpc::Phase::verifying, std::nullopt, "sig ok"}));
  // A percent of 255 is accepted: the limit is that of a u8, not 100. Unknown members are ignored.
  EXPECT_TRUE(rpc::Progress::from_notification(notification(
      "update.progress", R"({"component":"c","phase":"idle","percent":255,"x":[]})")));

  struct Case {
    std::string method;
    std::optional<std::string_view> params;
    std::int32_t code;
    std::string_view message;
  };
  // The method is checked before the params: the first case has an empty object that would fail
  // too, yet the answer is kMethodNotFound. The message quotes the method as a JSON string, so a
  // quote and a tab come out escaped. Absent params are reported as null. In an array, the
  // optional percent and message still need their places, so three elements are refused.
  const Case cases[] = {
      {"robot.state", "{}", rpc::kMethodNotFound, R"("robot.state" is not a progress notification)"},
      {"a\"b\t", "{}", rpc::kMethodNotFound, R"("a\"b\t" is not a progress notification)"},
      {"update.progress", std::nullopt, rpc::kInvalidParams,
       "invalid type: null, expected struct Progress"},
      {"update.progress", R"(["c","verifying",null])", rpc::kInvalidParams,
       "invalid length 3, expected struct Progress with 4 elements"},
      {"update.progress", R"(["c","verifying",null,null,1])", rpc::kInvalidParams,
       "invalid length 5, expected fewer elements in array"},
      {"update.progress", R"({"component":"c","phase":"idle","percent":256})", rpc::kInvalidParams,
       "invalid value: integer `256`, expected u8"},
      {"update.progress", R"({"component":"c","phase":"idle","percent":-1})", rpc::kInvalidParams,
       "invalid value: integer `-1`, expected u8"},
      {"update.progress", R"({"component":"c","phase":"idle","percent":42.0})",
       rpc::kInvalidParams, "invalid type: floating point `42.0`, expected u8"},
      {"update.progress", "{}", rpc::kInvalidParams, "missing field `component`"},
  };
  for (const Case& c : cases) {
    auto r = rpc::Progress::from_notification(notification(c.method, c.params));
    // Must stop the test on success, because the next line reads the error, which exists only in a
    // failed result.
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error(), (rpc::Error{c.code, std::string(c.message), std::nullopt}));
  }
}

}  // namespace
