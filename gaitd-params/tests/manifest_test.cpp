/*
 * Checks how a policy set's JSON manifest is read, first from text with from_json and then from a
 * set's folder with read_from. The parser skips unknown keys but refuses the whole manifest for
 * one fault in a known one, and it gives the reason as text. read_from turns such a refusal into
 * an absent result and one warning, so its callers see only whether a manifest is usable. It
 * remembers between calls what it has warned about, which makes the order of writes and reads in
 * the file tests matter.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zorl/log.hpp>

#include <string>

#include "gaitd_params/manifest.hpp"
#include "param_file.hpp"

namespace gaitd_params {
namespace {

using testing::ParamDir;

// The unknown keys stand at each level: version at the top, trained_on in a policy, extra in a
// command. Their values may be of any kind, even nested or null. The second literal adds white
// space after the closing brace, which must not count as trailing characters.
TEST(SetManifestReading, ReadsEveryFieldAndSkipsUnknownKeysAtAnyLevel) {
  auto manifest = SetManifest::from_json(R"({
    "version": 3,
    "policies": [
      {"file": "a/b.onnx", "name": "hop", "kind": "episodic", "duration_s": 2,
       "chain": true, "action_scale": 0.5, "unwind_s": 0.25, "ramp_s": 1.5,
       "mode": "roller", "trained_on": {"steps": [1, 2]},
       "command": {"encoding": "twist", "idle": [0, -1, 0.5], "period_s": 3,
                   "end_phase": 0.6, "sit": 1, "stand": 0, "extra": null}},
      {"name": null, "kind": null, "duration_s": null, "mode": null, "command": null}
    ]
  } )"
                                         "\n\t\r ");
  ASSERT_TRUE(manifest) << manifest.error().text;
  ASSERT_EQ(manifest->policies.size(), 2u);

  // Numbers written as integers, such as duration_s 2 or the idle values 0 and -1, arrive as
  // reals.
  const SetPolicy full{.file = "a/b.onnx",
                       .name = "hop",
                       .kind = "episodic",
                       .duration_s = 2.0,
                       .chain = true,
                       .action_scale = 0.5,
                       .unwind_s = 0.25,
                       .ramp_s = 1.5,
                       .mode = Mode::roller,
                       .command = SetCommand{.encoding = "twist",
                                             .idle = std::array{0.0, -1.0, 0.5},
                                             .period_s = 3.0,
                                             .end_phase = 0.6,
                                             .sit = 1.0,
                                             .stand = 0.0}};
  EXPECT_EQ(manifest->policies[0], full);
  // Null where allowed is absent; a missing file is an empty one.
  EXPECT_EQ(manifest->policies[1], SetPolicy{});
}

// Leaving policies out is allowed and gives an empty list, whereas writing it as null is refused
// in the next test.
TEST(SetManifestReading, EmptyObjectHasNoPolicies) {
  auto manifest = SetManifest::from_json("{}");
  ASSERT_TRUE(manifest) << manifest.error().text;
  EXPECT_TRUE(manifest->policies.empty());
}

// A single fault costs the whole manifest; no policies read before it are handed back.
TEST(SetManifestReading, RefusesTheWholeManifest) {
  struct Case {
    const char* what;
    const char* json;
    const char* reason;  // part of the error text
  };
  // Null is refused for policies, file and chain, though name, kind, duration_s, mode and command
  // accept it. idle must have exactly three numbers, so two and four both fail. An unknown key's
  // value is skipped but still has to be well-formed JSON, as the broken notes array shows.
  const Case cases[] = {
      {"null policies", R"({"policies":null})", "invalid type: null"},
      {"policies twice", R"({"policies":[],"policies":[]})", "duplicate field `policies`"},
      {"text after the value", R"({"policies":[]} x)", "trailing characters"},
      {"second value", R"({} {})", "trailing characters"},
      {"mode in other case", R"({"policies":[{"mode":"Roller"}]})", "unknown variant `Roller`"},
      {"mode not one of two", R"({"policies":[{"mode":"crawl"}]})", "unknown variant `crawl`"},
      {"idle of two", R"({"policies":[{"command":{"idle":[0,1]}}]})", "invalid length 2"},
      {"idle of four", R"({"policies":[{"command":{"idle":[0,1,2,3]}}]})", "invalid length 4"},
      {"null chain", R"({"policies":[{"chain":null}]})", "invalid type: null"},
      {"null file", R"({"policies":[{"file":null}]})", "invalid type: null"},
      {"known key twice in a policy", R"({"policies":[{"kind":"a","kind":"b"}]})",
       "duplicate field `kind`"},
      {"known key twice in a command", R"({"policies":[{"command":{"sit":1,"sit":2}}]})",
       "duplicate field `sit`"},
      {"wrong type", R"({"policies":[{"duration_s":"2"}]})", "invalid type: string"},
      {"not an object", R"([[]])", "invalid type"},
      {"policy not an object", R"({"policies":[3]})", "invalid type: integer `3`"},
      {"malformed unknown value", R"({"notes":[1,}, "policies":[]})", "line 1"},
      {"unclosed", R"({"policies":[)", "EOF"},
      {"empty", "", "EOF"},
  };
  for (const Case& c : cases) {
    auto manifest = SetManifest::from_json(c.json);
    ASSERT_FALSE(manifest) << c.what;
    // The reason is searched for within the text, so the position or other words around it may
    // vary.
    EXPECT_NE(manifest.error().text.find(c.reason), std::string::npos)
        << c.what << ": " << manifest.error().text;
  }
}

// Only known keys are checked for duplicates. Unknown ones are skipped without being remembered,
// at the top level and inside a policy alike.
TEST(SetManifestReading, UnknownKeysMayRepeat) {
  auto manifest = SetManifest::from_json(R"({"note":1,"note":2,"policies":[{"x":1,"x":2}]})");
  ASSERT_TRUE(manifest) << manifest.error().text;
  EXPECT_EQ(manifest->policies.size(), 1u);
}

// The deep arrays stand under an unknown key, so the limit also holds while a value is merely
// skipped. Without that, a long row of brackets could exhaust the stack.
TEST(SetManifestReading, NestingDeeperThanTheReaderAllowsFails) {
  const std::string deep =
      R"({"policies":[],"x":)" + std::string(200, '[') + std::string(200, ']') + "}";
  auto manifest = SetManifest::from_json(deep);
  ASSERT_FALSE(manifest);
  EXPECT_NE(manifest.error().text.find("recursion limit exceeded"), std::string::npos);
}

// --- reading the file of a set --------------------------------------------

struct ManifestWarnings {
  // Collects the log from the moment the struct is built, so each test builds it before its first
  // read_from.
  zorl::log::Capture capture{zorl::log::Level::warn};

  // Keeps only the records with the manifest warning's exact text; tests that expect silence look
  // at capture.records() instead, which would show other messages too.
  std::vector<zorl::log::Record> lines() const {
    return capture.with_message("policy set manifest not usable; using the built-in skills");
  }
};

// A set without a manifest is a normal case, not a fault: the result is absent and nothing is
// logged.
TEST(SetManifestFile, MissingFileIsAbsentAndSilent) {
  ParamDir set;
  ManifestWarnings warnings;
  EXPECT_FALSE(SetManifest::read_from(set.root()));
  EXPECT_TRUE(warnings.capture.records().empty());
}

TEST(SetManifestFile, ReadsAGoodFileSilently) {
  ParamDir set;
  set.write(R"({"policies":[{"file":"x.onnx"}]})", "manifest.json");
  ManifestWarnings warnings;
  auto manifest = SetManifest::read_from(set.root());
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->policies.at(0).file, "x.onnx");
  EXPECT_TRUE(warnings.capture.records().empty());
}

// Reading the same broken file repeatedly must not fill the log, yet each new fault has to be
// seen. The count of warnings goes 1, 2, 3 through the steps below.
TEST(SetManifestFile, BrokenFileWarnsOncePerVersionOfTheFile) {
  ParamDir set;
  const auto path = set.write(R"({"policies":null})", "manifest.json");
  ManifestWarnings warnings;

  EXPECT_FALSE(SetManifest::read_from(set.root()));
  // The second read of the unchanged file still gives no manifest, but it adds no warning.
  EXPECT_FALSE(SetManifest::read_from(set.root()));
  auto lines = warnings.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].field("path"), path.string());
  // A missing field becomes empty text, in which the search finds nothing, so the check fails
  // cleanly instead of using an absent value.
  EXPECT_NE(lines[0].field("reason").value_or("").find("invalid type: null"), std::string::npos);

  // Another broken version is news.
  set.write(R"({"policies":[{"mode":"Roller"}]})", "manifest.json");
  EXPECT_FALSE(SetManifest::read_from(set.root()));
  EXPECT_FALSE(SetManifest::read_from(set.root()));
  lines = warnings.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].field("reason").value_or("").find("Roller"), std::string::npos);

  // Mended and broken again in the same way: warned again.
  set.write("{}", "manifest.json");
  // A good read makes the reader forget the earlier warning. Without this step the next write,
  // which has the same text as the last broken one, would show nothing new to report.
  EXPECT_TRUE(SetManifest::read_from(set.root()));
  set.write(R"({"policies":[{"mode":"Roller"}]})", "manifest.json");
  EXPECT_FALSE(SetManifest::read_from(set.root()));
  // One warning for the null policies and two for the Roller text, before and after the mending.
  EXPECT_EQ(warnings.lines().size(), 3u);
}

TEST(SetManifestFile, UnreadableFileWarns) {
  ParamDir set;
  // A directory under the manifest's name exists but cannot be read as a file. Unlike a missing
  // file, that is a fault and gets a warning with a reason.
  std::filesystem::create_directory(set.root() / "manifest.json");
  ManifestWarnings warnings;
  EXPECT_FALSE(SetManifest::read_from(set.root()));
  ASSERT_EQ(warnings.lines().size(), 1u);
  EXPECT_TRUE(warnings.lines()[0].field("reason").has_value());
}

}  // namespace
}  // namespace gaitd_params
