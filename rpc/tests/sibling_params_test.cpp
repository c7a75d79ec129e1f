/*
 * Checks the parameter records of the sibling calls in both directions, and the semver parser they
 * rely on. Tables of refusals fix the exact error wording, expect_reads compares a text with the
 * record it must give, and written shows the JSON a record turns into. Target gets tables of its
 * own because it may be a bare string or a map with one key. Version is tested last and directly,
 * though its messages already appear unchanged in the refusals of records that hold a version.
 */
#include "params_cases.hpp"

#include <rpc/sibling_params.hpp>
#include <rpc/version.hpp>

#include <gtest/gtest.h>

namespace {

using namespace rpc;
using rpc_test::expect_reads;
using rpc_test::refusal;
using rpc_test::written;

// The tail shared by both unknown-variant messages, whether the name came as a string or as a map
// key.
constexpr std::string_view kUnknownTarget =
    "expected one of `latest`, `exact`, `ref`, `staging`, `staging_exact`";

// Pastes target into the text as raw JSON, so a string target must bring its own quotes. The
// component is valid and options may be absent, which leaves the target as the only thing to
// refuse.
std::string apply_with_target(std::string_view target) {
  return refusal<ApplyParams>(std::string(R"({"component":"c","target":)") + std::string(target) +
                              "}");
}

TEST(SiblingParamsRead, Refusals) {
  // Each row pairs the reader of one record type with a text and the message it must give. Unlike
  // IntentResult among the replies, these records refuse unknown members. Array form is stricter
  // than object form for some optional members: ShowParams reads {} but refuses [], and PinParams
  // needs both elements even when the version is null. Numbers are judged by how they are written,
  // so 1e2 is a floating point value although it is whole, and 18446744073709551616, one above the
  // u64 maximum, is reported as floating point too.
  rpc_test::expect_refusals({
      {refusal<NetForgetParams>, "absent", "invalid type: null, expected struct NetForgetParams"},
      {refusal<NetForgetParams>, R"({"ssid":"home","extra":1})",
       "unknown field `extra`, expected `ssid`"},
      {refusal<NetForgetParams>, R"(["a","b"])",
       "invalid length 2, expected fewer elements in array"},
      {refusal<NetForgetParams>, "[]",
       "invalid length 0, expected struct NetForgetParams with 1 element"},
      {refusal<NetForgetParams>, R"({"ssid":null})", "invalid type: null, expected a string"},
      {refusal<PinParams>, R"(["c"])",
       "invalid length 1, expected struct PinParams with 2 elements"},
      {refusal<PinParams>, "{}", "missing field `component`"},
      {refusal<ShowParams>, "[]", "invalid length 0, expected struct ShowParams with 1 element"},
      {refusal<ApplyParams>, R"({"component":"c","target":"latest","options":null})",
       "invalid type: null, expected struct ApplyOptions"},
      {refusal<ApplyParams>, R"({"component":"c","target":"latest","options":{"y":1}})",
       "unknown field `y`, expected one of `dry_run`, `interrupt_sessions`, `from_dir`"},
      {refusal<ApplyParams>, R"({"component":"c"})", "missing field `target`"},
      {refusal<ApplyParams>, R"(["c"])",
       "invalid length 1, expected struct ApplyParams with 3 elements"},
      {refusal<ApplyParams>, R"({"x":1})",
       "unknown field `x`, expected one of `component`, `target`, `options`"},
      {refusal<LogParams>, R"({"limit":-1})", "invalid value: integer `-1`, expected u64"},
      {refusal<LogParams>, R"({"limit":2.5})", "invalid type: floating point `2.5`, expected u64"},
      {refusal<LogParams>, R"({"limit":1e2})",
       "invalid type: floating point `100.0`, expected u64"},
      {refusal<LogParams>, R"({"limit":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {refusal<LogsParams>, R"({"unit":"u","lines":1,"boot":2147483648})",
       "invalid value: integer `2147483648`, expected i32"},
      {refusal<LogsParams>, R"({"unit":"u","lines":1,"boot":-2147483649})",
       "invalid value: integer `-2147483649`, expected i32"},
      {refusal<LogsParams>, R"({"x":1})",
       "unknown field `x`, expected one of `unit`, `lines`, `boot`"},
      // two wrong members: the first in byte order is reported
      {refusal<LogsParams>, R"({"unit":5,"lines":"x"})",
       "invalid type: string \"x\", expected u64"},
      // an undeclared member is reported before a missing one
      {refusal<ComponentParams>, R"({"x":1})", "unknown field `x`, expected `component`"},
      {refusal<PadPairParams>, R"({"timeout_seconds":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {refusal<PadPairParams>, R"({"pin":1})",
       "unknown field `pin`, expected `mac` or `timeout_seconds`"},
      {refusal<SelectParams>, R"({"v":1})", "unknown field `v`, expected `component` or `version`"},
      {refusal<SelectParams>, R"({"component":"c","version":5})",
       "invalid type: integer `5`, expected semver version"},
      {refusal<SelectParams>, R"({"component":"c","version":"v1.2.3"})",
       "unexpected character 'v' while parsing major version number"},
      {refusal<NetConnectParams>, R"({"key":"k"})",
       "unknown field `key`, expected `ssid` or `psk`"},
      {refusal<PolicyFetchParams>, R"({"rev":"k"})",
       "unknown field `rev`, expected one of `repo`, `revision`, `file`"},
      {refusal<SetNameParams>, R"({"name":null})", "invalid type: null, expected a string"},
      {refusal<AccountLoginParams>, R"({"force":"yes"})",
       "invalid type: string \"yes\", expected a boolean"},
      {refusal<SetPairingPinParams>, "{}", "missing field `pin`"},
      {refusal<AuthenticateParams>, "7",
       "invalid type: integer `7`, expected struct AuthenticateParams"},
      {refusal<PadForgetParams>, "{}", "missing field `mac`"},
      {refusal<PolicyInstallParams>, R"({"version":1})",
       "invalid type: integer `1`, expected a string"},
  });
}

TEST(SiblingParamsRead, TargetRefusals) {
  struct Case {
    std::string_view target;
    std::string expected;
  };
  // Only `latest` and `staging` carry no data and may stand as a bare string; the other three need
  // a map that holds their value. A map must have exactly one key, so both {} and a map with two
  // known names fail. When the variants without data are written as a map, their value has to be
  // null. A malformed version passes the parser's own message through, while a null one is
  // reported as a wrong type.
  const Case cases[] = {
      {"\"exact\"", "invalid type: unit variant, expected newtype variant"},
      {"\"ref\"", "invalid type: unit variant, expected newtype variant"},
      {"\"staging_exact\"", "invalid type: unit variant, expected newtype variant"},
      {"{}", "invalid value: map, expected map with a single key"},
      {R"({"latest":null,"staging":null})", "invalid value: map, expected map with a single key"},
      {"5", "invalid type: integer `5`, expected string or map"},
      {"null", "invalid type: null, expected string or map"},
      {"[]", "invalid type: sequence, expected string or map"},
      {"\"newest\"", "unknown variant `newest`, " + std::string(kUnknownTarget)},
      {R"({"newest":null})", "unknown variant `newest`, " + std::string(kUnknownTarget)},
      {R"({"latest":1})", "invalid type: integer `1`, expected unit"},
      {R"({"staging":"x"})", "invalid type: string \"x\", expected unit"},
      {R"({"ref":5})", "invalid type: integer `5`, expected a string"},
      {R"({"exact":"v1.2.3"})", "unexpected character 'v' while parsing major version number"},
      {R"({"staging_exact":"1.02.3"})", "invalid leading zero in minor version number"},
      {R"({"exact":null})", "invalid type: null, expected semver version"},
  };
  for (const Case& c : cases) EXPECT_EQ(apply_with_target(c.target), c.expected) << c.target;
}

TEST(SiblingParamsRead, AcceptedValues) {
  // Dereferenced without a check, so the text has to be a valid version.
  auto v123 = *Version::parse("1.2.3");
  expect_reads(R"(["home"])", NetForgetParams{"home"});
  expect_reads(R"({"component":"c"})", PinParams{"c", std::nullopt});
  // In the array the version is spelled out as null, because a one-element array is refused; the
  // object above may simply omit it.
  expect_reads(R"(["c",null])", PinParams{"c", std::nullopt});
  expect_reads(R"(["c","1.2.3"])", PinParams{"c", v123});
  expect_reads("{}", ShowParams{std::nullopt});
  expect_reads("[7]", ShowParams{7});
  expect_reads("{}", AccountLoginParams{false});
  expect_reads("[]", AccountLoginParams{false});
  expect_reads("{}", PolicySearchParams{""});
  expect_reads("{}", PolicyFetchParams{"", std::nullopt, std::nullopt});
  // These three read from an empty array because each of their members has a default.
  expect_reads("[]", PolicyInstallParams{});
  expect_reads("[]", PadPairParams{});
  expect_reads("[]", ApplyOptions{});
  expect_reads(
      R"({"component":"c","target":"latest"})",
      ApplyParams{"c", Target{Target::Latest{}}, ApplyOptions{false, false, std::nullopt}});
  // The map form with null means the same as the bare string "latest" in the case before.
  expect_reads(R"({"component":"c","target":{"latest":null}})",
               ApplyParams{"c", Target{Target::Latest{}}, {}});
  // Options may be given in part and in any order: interrupt_sessions is missing here and becomes
  // false.
  expect_reads(R"(["c","staging",{"from_dir":"/d","dry_run":true}])",
               ApplyParams{"c", Target{Target::Staging{}}, {true, false, "/d"}});
  expect_reads(R"({"component":"c","target":{"ref":"main"}})",
               ApplyParams{"c", Target{Target::Ref{"main"}}, {}});
  expect_reads(R"({"component":"c","target":{"staging_exact":"1.2.3"}})",
               ApplyParams{"c", Target{Target::StagingExact{v123}}, {}});
  expect_reads(R"({"unit":"gaitd","lines":50,"boot":-1})", LogsParams{"gaitd", 50, -1});
  // The largest u64, one below the value refused above. The next case does the same for u32 with
  // 4294967295, and shows that a null mac reads as absent.
  expect_reads(R"({"limit":18446744073709551615})", LogParams{18446744073709551615u});
  expect_reads(R"({"timeout_seconds":4294967295,"mac":null})",
               PadPairParams{std::nullopt, 4294967295u});
}

TEST(SiblingParamsWrite, MembersInNameOrderWithPresenceRules) {
  auto pre_build = *Version::parse("1.2.3-rc.1+build.5");
  struct Case {
    std::string text;
    std::string_view expected;
  };
  // Two rules for an unset optional member meet here. PadPairParams, the psk and from_dir drop the
  // key, while version, run, file and revision are written as null. Keys come out in byte order
  // rather than declaration order, so psk precedes ssid and boot precedes lines. Flags are written
  // even when false. A target without data is written as a bare string, never as a map with null,
  // and one with data as a map with a single key.
  const Case cases[] = {
      {written(PadPairParams{}), "{}"},
      {written(PadPairParams{"aa:bb", 30}), R"({"mac":"aa:bb","timeout_seconds":30})"},
      {written(NetConnectParams{"home", std::nullopt}), R"({"ssid":"home"})"},
      {written(NetConnectParams{"home", "k"}), R"({"psk":"k","ssid":"home"})"},
      {written(PinParams{"c", std::nullopt}), R"({"component":"c","version":null})"},
      {written(ShowParams{}), R"({"run":null})"},
      {written(PolicyInstallParams{}), R"({"version":null})"},
      {written(PolicyFetchParams{}), R"({"file":null,"repo":"","revision":null})"},
      {written(LogsParams{"gaitd", 5, -1}), R"({"boot":-1,"lines":5,"unit":"gaitd"})"},
      {written(ApplyParams{"c", Target{Target::Latest{}}, {}}),
       R"({"component":"c","options":{"dry_run":false,"interrupt_sessions":false},"target":"latest"})"},
      {written(ApplyParams{"c", Target{Target::Exact{pre_build}}, {true, true, "/d"}}),
       R"({"component":"c","options":{"dry_run":true,"from_dir":"/d","interrupt_sessions":true},)"
       R"("target":{"exact":"1.2.3-rc.1+build.5"}})"},
      {written(ApplyParams{"c", Target{Target::Staging{}}, {}}),
       R"({"component":"c","options":{"dry_run":false,"interrupt_sessions":false},"target":"staging"})"},
      {written(ApplyParams{"c", Target{Target::Ref{"main"}}, {}}),
       R"({"component":"c","options":{"dry_run":false,"interrupt_sessions":false},"target":{"ref":"main"}})"},
      {written(SelectParams{"c", pre_build}),
       R"({"component":"c","version":"1.2.3-rc.1+build.5"})"},
      {written(AccountLoginParams{}), R"({"force":false})"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);
}

// Complements the text comparisons above: a member that was written under one name and read under
// another would be caught here.
TEST(SiblingParamsWrite, ReadsBackAsTheSameRecord) {
  auto v = *Version::parse("0.15.1-alpha.2");
  rpc_test::expect_round_trip(
      ApplyParams{"c", Target{Target::StagingExact{v}}, {true, false, "/x"}});
  rpc_test::expect_round_trip(ApplyParams{"c", Target{Target::Ref{"feature/a"}}, {}});
  rpc_test::expect_round_trip(PinParams{"c", v});
  rpc_test::expect_round_trip(PinParams{"c", std::nullopt});
  rpc_test::expect_round_trip(ShowParams{std::nullopt});
  // Both ends of the integer ranges: the largest u64 and the smallest i32. The latter is spelled
  // as a subtraction because 2147483648 does not fit a 32-bit int, so negating that literal would
  // not have type int.
  rpc_test::expect_round_trip(LogsParams{"u", 18446744073709551615u, -2147483647 - 1});
  // A timeout of 0 is a value and must survive the trip, while the mac beside it is absent and
  // must stay so.
  rpc_test::expect_round_trip(PadPairParams{std::nullopt, 0});
  rpc_test::expect_round_trip(PolicyFetchParams{"r", "main", std::nullopt});
}

// An accepted version prints exactly as it was given, and a refused one names the part where
// parsing stopped.
TEST(Version, StrictParsingAndCanonicalText) {
  struct Case {
    std::string_view text;
    std::string_view result;  // canonical text, or the refusal
  };
  const Case cases[] = {
      {"1.2.3", "1.2.3"},
      {"0.0.0", "0.0.0"},
      {"1.2.3-rc.1+build.5", "1.2.3-rc.1+build.5"},
      {"1.2.3-0a.x-y.0", "1.2.3-0a.x-y.0"},
      {"1.2.3+001.b", "1.2.3+001.b"},
      {"18446744073709551615.0.0", "18446744073709551615.0.0"},
      {"", "empty string, expected a semver version"},
      {"v1.2.3", "unexpected character 'v' while parsing major version number"},
      {" 1.2.3", "unexpected character ' ' while parsing major version number"},
      {"1.2.3 ", "unexpected character ' ' after patch version number"},
      {"01.2.3", "invalid leading zero in major version number"},
      {"1.02.3", "invalid leading zero in minor version number"},
      {"1.2.03", "invalid leading zero in patch version number"},
      {"1.2", "unexpected end of input while parsing patch version number"},
      {"1", "unexpected end of input while parsing minor version number"},
      {"1.2.", "unexpected end of input while parsing patch version number"},
      {"1..3", "unexpected character '.' while parsing minor version number"},
      {"1.2.3.4", "unexpected character '.' after patch version number"},
      {"1.2.3-", "empty identifier segment in pre-release identifier"},
      {"1.2.3-a..b", "empty identifier segment in pre-release identifier"},
      {"1.2.3-01", "invalid leading zero in pre-release identifier"},
      {"1.2.3-a_b", "unexpected character '_' after pre-release identifier"},
      {"1.2.3+", "empty identifier segment in build metadata"},
      {"1.2.3-rc+", "empty identifier segment in build metadata"},
      {"1.2.3+a+b", "unexpected character '+' after build metadata"},
      {"18446744073709551616.0.0", "value of major version number exceeds u64::MAX"},
  };
  for (const Case& c : cases) {
    auto v = Version::parse(c.text);
    // Folds both outcomes into one string, so a version accepted by mistake fails by showing its
    // canonical text in place of the expected message.
    EXPECT_EQ(v ? v->to_string() : v.error(), c.result) << c.text;
  }
}

}  // namespace
