// `gaitctl configure`: the list of changed keys, and the full-screen editor
// run in a tmux pane against a parameter file of the test's own.
#include <gtest/gtest.h>
#include <testing/shell_output.hpp>
#include <testing/temp_folder.hpp>

#include <sys/stat.h>

#include <string>

namespace {

using testing::TempFolder;

struct ProgramRun {
  std::string out;
  std::string err;
  int status = -1;
};

// The real program through sh, its streams apart.
ProgramRun gaitctl(const TempFolder& folder, const std::string& arguments) {
  const std::string err = (folder / "stderr").string();
  const std::string out = testing::shell_output(std::string(GAITCTL_EXE) + " " + arguments +
                                                " 2>'" + err + "'; echo \"status=$?\"");
  ProgramRun run;
  const auto mark = out.rfind("status=");
  if (mark == std::string::npos) {
    ADD_FAILURE() << out;
    return run;
  }
  run.status = std::stoi(out.substr(mark + 7));
  run.out = out.substr(0, mark);
  run.err = testing::file_text(folder / "stderr");
  return run;
}

std::string list(const TempFolder& folder, const std::string& file, bool json = false) {
  ProgramRun run = gaitctl(
      folder, "configure --list" + std::string(json ? " --json" : "") + " --file '" + file + "'");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  return run.out;
}

TEST(ConfigureList, ChangedKeysAsTextAndJson) {
  TempFolder folder("configure");
  const std::string file = folder.write("gaitd.toml", "[control]\nhz = 100\n").string();
  EXPECT_EQ(list(folder, file),
            "control.hz  100  (default 50)\n\n1 key differ from the default. `sudo gaitctl "
            "configure` edits them; `u` reverts one.\n");
  EXPECT_EQ(list(folder, file, true),
            "[{\"default\":\"50\",\"doc\":\"Control loop rate\",\"key\":\"control.hz\","
            "\"value\":\"100\"}]\n");
}

TEST(ConfigureList, KeysLineUpInCatalogueOrderWithTextsAsTheyAre) {
  TempFolder folder("configure");
  // A real key written as its default in another form is no change.
  const std::string file =
      folder
          .write("gaitd.toml",
                 "[pad]\na = \"kick_left\"\n[policy]\nstanding_action_scale = 1\n"
                 "walk = \"/srv/politiques/marche «1».onnx\"\n[control]\nhz = 60\n")
          .string();
  EXPECT_EQ(list(folder, file),
            "control.hz   60  (default 50)\n"
            "policy.walk  /srv/politiques/marche «1».onnx  (default unset)\n"
            "pad.a        kick_left  (default ground_pick)\n"
            "\n3 keys differ from the default. `sudo gaitctl configure` edits them; `u` reverts "
            "one.\n");
  const std::string json = list(folder, file, true);
  EXPECT_NE(json.find("\"value\":\"/srv/politiques/marche «1».onnx\""), std::string::npos) << json;
}

TEST(ConfigureList, NothingChanged) {
  TempFolder folder("configure");
  const std::string same = folder.write("same.toml", "# tuned\n[control]\nhz = 50\n").string();
  const std::string missing = (folder / "absent.toml").string();
  for (const std::string& file : {same, missing}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(list(folder, file), file + " changes nothing — every value is the default\n");
    EXPECT_EQ(list(folder, file, true), "[]\n");
  }
}

TEST(ConfigureList, FilesThatDoNotReadFailWithTheLibrarysTextAlone) {
  TempFolder folder("configure");
  const std::string broken = folder.write("broken.toml", "[control\nhz = 1\n").string();
  const std::string unknown = folder.write("unknown.toml", "[lights]\non = true\n").string();
  const std::string folder_path = (folder / "dir.toml").string();
  ::mkdir(folder_path.c_str(), 0700);
  struct Case {
    std::string file;
    std::string starts;
  };
  const Case cases[] = {
      {broken, "error: " + broken + ": "},
      {unknown, "error: " + unknown + ": unknown field"},
      {folder_path, "error: cannot read " + folder_path + ": "},
  };
  for (const Case& c : cases) {
    for (const char* json : {"", " --json"}) {
      SCOPED_TRACE(c.file + json);
      ProgramRun run =
          gaitctl(folder, "configure --list" + std::string(json) + " --file '" + c.file + "'");
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err.rfind(c.starts, 0), 0u) << run.err;
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    }
  }
}

}  // namespace
