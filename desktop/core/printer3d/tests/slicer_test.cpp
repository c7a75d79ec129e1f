/*
 * Checks how an installed slicer is found: which files count as the program, when a stored choice
 * beats the search, and in what order the installation folders are searched. The tests build
 * temporary trees of mostly empty files through `Installations`, which also supplies the
 * environment variables that name the search roots. Files, configuration and variables have to be
 * in place before `detect()` is called, since it looks at the real file system at that moment.
 * Most search cases plant more than one candidate or a near miss, so that the result shows which
 * rule decided.
 */
#include "corvane/printer3d/slicer.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "corvane/platform/fake/services.hpp"
#include "corvane/testing/fuse_folder.hpp"
#include "corvane/testing/temp_dir.hpp"

namespace corvane::printer3d {
namespace {

namespace fs = std::filesystem;

// Empty files named like the executables, below a temporary root.
struct Installations {
  // Declared first because `folders` is built from its path, and members are initialised in order
  // of declaration.
  testing::TempDir root;
  platform::fake::FakeKnownFolders folders{root.path()};
  // Values are paths relative to `root`, such as "pf"; `environment()` makes them absolute when
  // they are looked up.
  std::map<std::string, std::string> variables;

  // Creates missing parent folders, and replaces the content of a file that is already there. The
  // stream is a temporary, so it is closed and the bytes are written out before the path is
  // returned.
  fs::path file(const std::string& relative, const std::string& bytes = "") {
    const auto path = root.path() / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  fs::path config() const { return root.path() / "data" / "printer3d" / "config.json"; }
  // The lookup keeps a pointer to this object, so it must not outlive it, and it sees variables
  // changed after it was made. A name that is not in the map gives no value, which is how a case
  // leaves a variable unset.
  Environment environment() const {
    return [this](const std::string& name) -> std::optional<std::string> {
      const auto it = variables.find(name);
      if (it == variables.end()) return std::nullopt;
      return (root.path() / it->second).string();
    };
  }
  // The stored choice is found through `folders`, the search roots through the environment.
  std::optional<fs::path> detect() const { return detect_slicer(&folders, environment()); }
};

// Several entries call `at.file` while the array is being built, so their files exist before the
// loop starts. The last one has a byte that is not valid UTF-8 in its name and must simply be
// refused, without an exception.
TEST(IsSlicerProgram, AcceptsOnlyExistingFilesOfTheTwoNamesInAnyCase) {
  Installations at;
  at.file("a/AnycubicSlicerNext.exe");
  fs::create_directories(at.root.path() / "d" / "AnycubicSlicerNext.exe");
  fs::create_directories(at.root.path() / "l");
  // The target is called target.bin, so acceptance rests on the link's own name together with the
  // kind of file it leads to.
  fs::create_symlink(at.file("a/target.bin"), at.root.path() / "l" / "AnycubicSlicerNext.exe");
  fs::create_directories(at.root.path() / "m");
  fs::create_symlink(at.root.path() / "nowhere", at.root.path() / "m" / "AnycubicSlicerNext.exe");
  const struct {
    std::string path;
    bool accepted;
  } cases[] = {
      {"a/AnycubicSlicerNext.exe", true},
      {at.file("b/ANYCUBICSLICERNEXT.EXE").lexically_relative(at.root.path()), true},
      {at.file("c/AnycubicSlicerNext-console.exe").lexically_relative(at.root.path()), true},
      {at.file("c/anycubicslicernext-CONSOLE.exe").lexically_relative(at.root.path()), true},
      {"l/AnycubicSlicerNext.exe", true},   // a link to a regular file
      {"m/AnycubicSlicerNext.exe", false},  // a link to nothing
      {"d/AnycubicSlicerNext.exe", false},  // a directory
      {"missing/AnycubicSlicerNext.exe", false},
      {at.file("e/AnycubicSlicerNext-Setup.exe").lexically_relative(at.root.path()), false},
      {at.file("e/AnycubicSlicerNext.exe.bak").lexically_relative(at.root.path()), false},
      {at.file("e/AnycubicSlicerNext").lexically_relative(at.root.path()), false},
      {at.file("e/AnycubicSlicerNext\xff.exe").lexically_relative(at.root.path()), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_slicer_program(at.root.path() / c.path), c.accepted) << c.path;
}

// A stored value that is rejected is no error: the search runs as if nothing had been stored. The
// oversized case is valid JSON followed by 4 MiB of spaces, so its size alone rules it out.
TEST(DetectSlicer, AStoredChoiceThatPassesWinsAndAnyOtherStoredValueLeavesItToTheSearch) {
  const struct {
    std::string name;
    // The config.json text; "<stored>" stands for the stored file's path.
    std::string config;
    std::string stored_file;  // created when not empty
    bool stored_wins;
  } cases[] = {
      {"windowed build in capitals", R"({"slicer":"<stored>"})", "s/ANYCUBICSLICERNEXT.EXE", true},
      {"console build", R"({"slicer":"<stored>","other":1})", "s/AnycubicSlicerNext-console.exe",
       true},
      {"an installer", R"({"slicer":"<stored>"})", "s/AnycubicSlicerNext-Setup.exe", false},
      {"no longer there", R"({"slicer":"<stored>"})", "", false},
      {"a folder holding ;", R"({"slicer":"<stored>"})", "s;t/AnycubicSlicerNext.exe", false},
      {"no config.json", "", "s/AnycubicSlicerNext.exe", false},
      {"malformed", R"({"slicer":"<stored>")", "s/AnycubicSlicerNext.exe", false},
      {"not an object", R"(["<stored>"])", "s/AnycubicSlicerNext.exe", false},
      {"slicer not a string", R"({"slicer":["<stored>"]})", "s/AnycubicSlicerNext.exe", false},
      {"over 4 MiB", R"({"slicer":"<stored>"})" + std::string(4 * 1024 * 1024, ' '),
       "s/AnycubicSlicerNext.exe", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Installations at;
    // This copy is there in every case, so a rejected stored value shows up as `found` and cannot
    // be confused with an empty result.
    const auto found = at.file("pf/Anycubic Slicer Next/AnycubicSlicerNext.exe");
    at.variables["ProgramFiles"] = "pf";
    // With no `stored_file` the configuration still names a well-formed program path, but the file
    // is not created.
    const auto stored =
        at.root.path() / (c.stored_file.empty() ? "s/AnycubicSlicerNext.exe" : c.stored_file);
    if (!c.stored_file.empty()) at.file(c.stored_file);
    // An empty `config` means that no config.json is written, although the program it could have
    // named exists.
    if (!c.config.empty()) {
      auto text = c.config;
      // 8 is the length of "<stored>". A non-empty `config` must contain that marker, or `replace`
      // would throw on the position `find` returns. The path goes in unescaped, so it must not
      // hold a quote or a backslash.
      text.replace(text.find("<stored>"), 8, stored.string());
      at.file("data/printer3d/config.json", text);
    }
    EXPECT_EQ(at.detect(), c.stored_wins ? stored : found);
  }
}

// The roots come in the order ProgramFiles, ProgramFiles(x86), LOCALAPPDATA. A folder is looked
// into only when its name starts with the vendor's word, in any case; "My ..." before the word is
// enough to rule it out. A root's own entries come before those in its Programs folder, and within
// one entry the console build comes before the windowed one.
TEST(DetectSlicer, SearchesTheInstallationRootsInOrderForEntriesNamedAnycubic) {
  const struct {
    std::string name;
    std::map<std::string, std::string> variables;
    std::vector<std::string> files;
    // No value means that the search must come back empty.
    std::optional<std::string> expected;
  } cases[] = {
      {"ProgramFiles first",
       {{"ProgramFiles", "pf"}, {"ProgramFiles(x86)", "x86"}, {"LOCALAPPDATA", "local"}},
       {"local/Anycubic/AnycubicSlicerNext.exe", "x86/Anycubic/AnycubicSlicerNext.exe",
        "pf/Anycubic Slicer Next/AnycubicSlicerNext.exe"},
       "pf/Anycubic Slicer Next/AnycubicSlicerNext.exe"},
      {"ProgramFiles unset",
       {{"ProgramFiles(x86)", "x86"}, {"LOCALAPPDATA", "local"}},
       {"pf/Anycubic/AnycubicSlicerNext.exe", "local/Anycubic/AnycubicSlicerNext.exe",
        "x86/Anycubic/AnycubicSlicerNext.exe"},
       "x86/Anycubic/AnycubicSlicerNext.exe"},
      {"the root before its Programs",
       {{"LOCALAPPDATA", "local"}},
       {"local/Programs/AnycubicSlicerNext/AnycubicSlicerNext.exe",
        "local/anycubic-next/AnycubicSlicerNext.exe"},
       "local/anycubic-next/AnycubicSlicerNext.exe"},
      {"Programs of a later root",
       {{"ProgramFiles", "pf"}, {"LOCALAPPDATA", "local"}},
       {"local/Programs/ANYCUBIC slicer/AnycubicSlicerNext.exe"},
       "local/Programs/ANYCUBIC slicer/AnycubicSlicerNext.exe"},
      {"the console build wins in one entry",
       {{"ProgramFiles", "pf"}},
       {"pf/Anycubic Slicer Next/AnycubicSlicerNext.exe",
        "pf/Anycubic Slicer Next/AnycubicSlicerNext-console.exe"},
       "pf/Anycubic Slicer Next/AnycubicSlicerNext-console.exe"},
      {"a name with the word later is not searched",
       {{"ProgramFiles", "pf"}, {"LOCALAPPDATA", "local"}},
       {"pf/My Anycubic/AnycubicSlicerNext.exe", "local/Anycubic/AnycubicSlicerNext.exe"},
       "local/Anycubic/AnycubicSlicerNext.exe"},
      {"an entry holding only an installer",
       {{"ProgramFiles", "pf"}},
       {"pf/Anycubic/AnycubicSlicerNext-Setup.exe"},
       std::nullopt},
      {"an executable straight in the root is no entry",
       {{"ProgramFiles", "pf"}},
       {"pf/AnycubicSlicerNext.exe"},
       std::nullopt},
      {"a root that does not exist is passed over",
       {{"ProgramFiles", "gone"}, {"LOCALAPPDATA", "local"}},
       {"local/Anycubic/AnycubicSlicerNext.exe"},
       "local/Anycubic/AnycubicSlicerNext.exe"},
      {"nothing set", {}, {"pf/Anycubic/AnycubicSlicerNext.exe"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new tree for each case, because files left by an earlier one could win the search.
    Installations at;
    at.variables = c.variables;
    // Files may lie under a root that no variable names, which shows that only the named roots are
    // searched.
    for (const auto& file : c.files) at.file(file);
    const auto found = at.detect();
    if (c.expected)
      EXPECT_EQ(found, at.root.path() / *c.expected);
    else
      EXPECT_EQ(found, std::nullopt);
  }
}

// ProgramFiles comes first in the search order, so without the rule about semicolons its copy
// would be the answer.
TEST(DetectSlicer, ASlicerFoundInAFolderHoldingASemicolonIsPassedOver) {
  Installations at;
  at.variables = {{"ProgramFiles", "p;f"}, {"LOCALAPPDATA", "local"}};
  at.file("p;f/Anycubic/AnycubicSlicerNext.exe");
  at.file("local/Anycubic/AnycubicSlicerNext.exe");
  EXPECT_EQ(at.detect(), at.root.path() / "local/Anycubic/AnycubicSlicerNext.exe");
}

// A root whose listing fails once at its second entry, as a disk or a share
// can: the entries after it are still searched.
TEST(DetectSlicer, AnEntryThatCannotBeReadIsPassedOver) {
  Installations at;
  // The mount point has to exist before a file system can be mounted on it.
  fs::create_directories(at.root.path() / "pf");
  // Declared after `at` and so destroyed before it, while the temporary tree is still there.
  auto folder = testing::FuseFolder::mount(at.root.path() / "pf",
                                           {{"Anycubic Old", true},
                                            {"Anycubic Broken", true},
                                            {"Anycubic Slicer Next", true},
                                            {"Anycubic Slicer Next/AnycubicSlicerNext.exe"}},
                                           1);
  // Where the folder cannot be mounted the test is skipped, not failed.
  if (!folder) GTEST_SKIP() << folder.error().text;
  at.variables = {{"ProgramFiles", "pf"}};
  EXPECT_EQ(at.detect(), at.root.path() / "pf/Anycubic Slicer Next/AnycubicSlicerNext.exe");
  // Without this check the test would also pass on a listing that never failed, and would prove
  // nothing.
  EXPECT_GE((*folder)->failing_reads(), 1) << "the listing never failed";
}

}  // namespace
}  // namespace corvane::printer3d
