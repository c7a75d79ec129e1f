// Program facts from desktop entries and icons the tests write into data
// folders of their own.
#include "xdg_program_facts.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "corvane/png.hpp"
#include "corvane/testing/scoped_variable.hpp"
#include "corvane/testing/temp_dir.hpp"

namespace corvane::platform::linux_desktop {
namespace {

namespace fs = std::filesystem;
using testing::ScopedVariable;

ProgramIcon picture(std::uint32_t width, std::uint32_t height) {
  ProgramIcon icon{width, height, {}};
  for (std::uint32_t i = 0; i < width * height; ++i)
    icon.rgba.insert(icon.rgba.end(),
                     {static_cast<std::uint8_t>(i * 7), 0x20, static_cast<std::uint8_t>(i), 0xC0});
  return icon;
}

void write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

void write_png(const fs::path& path, const ProgramIcon& icon) {
  const auto file = png::encode(icon.width, icon.height, png::ColourType::rgba, icon.rgba).value();
  write(path, std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
}

// A user data folder, a system data folder and a folder of programs on PATH.
struct DataFolders : ::testing::Test {
  DataFolders() {
    for (const char* program : {"probe", "themed", "shadowed", "unlisted", "large", "huge"})
      write(bin / program, "#!/bin/sh\n");
  }

  std::string program(const char* name) const { return (bin / name).string(); }

  testing::TempDir root;
  fs::path bin = root.path() / "bin";
  fs::path user_data = root.path() / "user";
  fs::path system_data = root.path() / "system";
  ScopedVariable data_home{"XDG_DATA_HOME", user_data.string()};
  // The system's own folders stay: the image loaders find file types through them.
  ScopedVariable data_dirs{"XDG_DATA_DIRS", system_data.string() + ":/usr/local/share:/usr/share"};
  ScopedVariable path{"PATH", "/nonexistent:" + bin.string()};
  ScopedVariable home{"HOME", root.path().string()};
};

TEST_F(DataFolders, TheEntryNamingTheProgramGivesItsNamesForTheLocaleAndItsIconFile) {
  const auto icon = picture(20, 10);
  write_png(root.path() / "icons/probe.png", icon);
  write(user_data / "applications/probe.desktop",
        "[Desktop Entry]\nType=Application\nName=Probe\nName[zh_CN]=探针\nGenericName=Tool\n"
        "Name[de]=Sonde\\sfein\nExec=\"" +
            program("probe") + "\" --flag %U\nIcon=" + (root.path() / "icons/probe.png").string() +
            "\n\n[Desktop Action other]\nName[fr]=Autre\n");
  const std::pair<const char*, std::vector<ProgramDescription>> cases[] = {
      {"zh_CN.UTF-8", {{"zh_CN", "探针"}, {"", "Probe"}}},
      {"de_AT.UTF-8", {{"de", "Sonde fein"}, {"", "Probe"}}},
      {"C.UTF-8", {{"", "Probe"}}},
      {"fr_FR.UTF-8", {{"", "Probe"}}},
  };
  for (const auto& [locale, expected] : cases) {
    ScopedVariable all{"LC_ALL", locale};
    EXPECT_EQ(program_descriptions(program("probe")), expected) << locale;
  }
  const auto read = program_icon(program("probe"));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(std::tuple(read->width, read->height), std::tuple(20u, 10u));
  EXPECT_EQ(read->rgba, icon.rgba);
}

TEST_F(DataFolders, NamesFollowTheLocaleFromTheMostFittingTranslationToTheUntranslated) {
  write(user_data / "applications/probe.desktop",
        "[Desktop Entry]\nType=Application\nName[sr]=Sr\nName[sr_RS@latin]=SrRsLatin\n"
        "Name[am]=Am\nName[sr@latin]=SrLatin\nName=Probe\nName[sr_RS]=SrRs\nExec=" +
            program("probe") + "\n");
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"sr_RS.UTF-8@latin", {"SrRsLatin", "SrRs", "SrLatin", "Sr", "Probe"}},
      {"sr_RS.UTF-8", {"SrRs", "Sr", "Probe"}},
      {"sr_ME@latin", {"SrLatin", "Sr", "Probe"}},
      {"sr", {"Sr", "Probe"}},
      {"C", {"Probe"}},
      {"POSIX", {"Probe"}},
  };
  for (const auto& [locale, expected] : cases) {
    ScopedVariable all{"LC_ALL", locale};
    std::vector<std::string> texts;
    for (const auto& description : program_descriptions(program("probe")))
      texts.push_back(description.text);
    EXPECT_EQ(texts, expected) << locale;
  }
}

TEST_F(DataFolders, TheProgramsOwnEntryComesBeforeEntriesForOnePurpose) {
  ScopedVariable all{"LC_ALL", "C.UTF-8"};
  // Ids in this order: the entries for one purpose come first in the folder.
  const auto entry = [&](const char* id, const std::string& lines) {
    write(user_data / "applications" / id,
          "[Desktop Entry]\nType=Application\nName=" + std::string(id) + "\n" + lines);
  };
  entry("a-hidden.desktop", "NoDisplay=true\nExec=" + program("probe") + " %F\n");
  entry("b-settings.desktop", "Exec=" + program("probe") + " --preferences\n");
  entry("c-plain.desktop", "Exec=" + program("probe") + " %U\n");
  entry("org.example.Probe.desktop", "Exec=probe %f\n");
  EXPECT_EQ(program_descriptions(program("probe")),
            (std::vector<ProgramDescription>{{"", "org.example.Probe.desktop"}}));
  fs::remove(user_data / "applications/org.example.Probe.desktop");
  EXPECT_EQ(program_descriptions(program("probe")),
            (std::vector<ProgramDescription>{{"", "c-plain.desktop"}}));
  fs::remove(user_data / "applications/c-plain.desktop");
  EXPECT_EQ(program_descriptions(program("probe")),
            (std::vector<ProgramDescription>{{"", "a-hidden.desktop"}}));
}

// Debian's own entries, as the packages that scripts/setup installs lay them.
TEST(DebianEntries, TheCalculatorAndTheEditorsAreNamedAsTheirMenusNameThem) {
  ScopedVariable data_home{"XDG_DATA_HOME", "/nonexistent"};
  ScopedVariable data_dirs{"XDG_DATA_DIRS", "/usr/share"};
  struct Case {
    const char* program;
    const char* locale;
    std::string name;
  };
  const Case cases[] = {
      {"/usr/bin/gnome-calculator", "C.UTF-8", "Calculator"},
      {"/usr/bin/gnome-calculator", "zh_CN.UTF-8", "计算器"},
      {"/usr/bin/mousepad", "C.UTF-8", "Mousepad"},
      {"/usr/bin/mousepad", "zh_CN.UTF-8", "Mousepad"},
      {"/usr/bin/gedit", "C.UTF-8", "gedit"},
      {"/usr/bin/gedit", "zh_CN.UTF-8", "Gedit"},
  };
  for (const auto& c : cases) {
    ScopedVariable all{"LC_ALL", c.locale};
    const auto names = program_descriptions(c.program);
    ASSERT_FALSE(names.empty()) << c.program;
    EXPECT_EQ(names.front().text, c.name) << c.program << " " << c.locale;
  }
}

TEST_F(DataFolders, LinksThatLeadNowhereArePassedOver) {
  write(user_data / "applications/probe.desktop",
        "[Desktop Entry]\nType=Application\nName=Probe\nExec=" + program("probe") + "\n");
  for (int i = 0; i < 3; ++i)
    fs::create_symlink(root.path() / "missing",
                       user_data / "applications" / ("gone-" + std::to_string(i) + ".desktop"));
  EXPECT_EQ(program_descriptions(program("probe")),
            (std::vector<ProgramDescription>{{"", "Probe"}}));
}

TEST_F(DataFolders, AThemeIconFoundThroughTryExecOnPathComesAtThirtyTwoPixels) {
  write(system_data / "icons/hicolor/index.theme",
        "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n\n"
        "[48x48/apps]\nSize=48\nContext=Applications\nType=Threshold\n");
  write_png(system_data / "icons/hicolor/48x48/apps/corvane-themed.png", picture(48, 48));
  // In a subfolder, launched through a wrapper: TryExec names the program.
  write(system_data / "applications/tools/themed.desktop",
        "[Desktop Entry]\nType=Application\nName=Themed\nTryExec=themed\n"
        "Exec=env SOME=1 themed\nIcon=corvane-themed\n");
  EXPECT_EQ(program_descriptions(program("themed")),
            (std::vector<ProgramDescription>{{"", "Themed"}}));
  const auto read = program_icon(program("themed"));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(std::tuple(read->width, read->height), std::tuple(32u, 32u));
  EXPECT_EQ(read->rgba.size(), 32u * 32u * 4u);
}

TEST_F(DataFolders, WithoutAnEntryOfItsOwnAProgramHasNoNamesAndNoIcon) {
  // The user's hidden entry hides the system's of the same id; entries that
  // are no application, or name the program by a path that is not it, count
  // for nothing.
  write(system_data / "applications/shadowed.desktop",
        "[Desktop Entry]\nType=Application\nName=Old\nExec=" + program("shadowed") + "\n");
  write(user_data / "applications/shadowed.desktop",
        "[Desktop Entry]\nType=Application\nHidden=true\nName=Old\nExec=" + program("shadowed") +
            "\n");
  write(user_data / "applications/link.desktop",
        "[Desktop Entry]\nType=Link\nName=Link\nExec=" + program("unlisted") + "\n");
  write(user_data / "applications/elsewhere.desktop",
        "[Desktop Entry]\nType=Application\nName=Elsewhere\nExec=bin/unlisted\n");
  write(user_data / "applications/notes.txt",
        "[Desktop Entry]\nType=Application\nName=Text\nExec=" + program("unlisted") + "\n");
  for (const char* name : {"shadowed", "unlisted"}) {
    EXPECT_EQ(program_descriptions(program(name)), std::vector<ProgramDescription>{}) << name;
    EXPECT_FALSE(program_icon(program(name)).has_value()) << name;
  }
  EXPECT_EQ(program_descriptions((root.path() / "bin/missing").string()),
            std::vector<ProgramDescription>{});
}

TEST_F(DataFolders, IconFilesAreGivenAtTheirOwnSizeUpToWhatAnyCatalogueCouldShow) {
  write_png(root.path() / "large.png", picture(128, 128));
  write_png(root.path() / "huge.png", picture(300, 300));
  for (const char* name : {"large", "huge"})
    write(user_data / "applications" / (std::string(name) + ".desktop"),
          "[Desktop Entry]\nType=Application\nName=" + std::string(name) +
              "\nExec=" + program(name) + "\nIcon=" + (root.path() / name).string() + ".png\n");
  const auto large = program_icon(program("large"));
  ASSERT_TRUE(large.has_value());
  EXPECT_EQ(std::tuple(large->width, large->height), std::tuple(128u, 128u));
  EXPECT_FALSE(program_icon(program("huge")).has_value());
}

TEST(UiLanguage, IsTheLocaleOfMessagesWithoutItsCodeset) {
  struct Case {
    std::optional<std::string> all, messages, lang;
    std::string expected;
  };
  const Case cases[] = {
      {"zh_CN.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8", "zh_CN"},
      {std::nullopt, "de_DE.UTF-8", "fr_FR.UTF-8", "de_DE"},
      {"", "", "en_US", "en_US"},
      {std::nullopt, std::nullopt, "sr_RS.UTF-8@latin", "sr_RS@latin"},
      {std::nullopt, std::nullopt, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    ScopedVariable all{"LC_ALL", c.all}, messages{"LC_MESSAGES", c.messages}, lang{"LANG", c.lang};
    EXPECT_EQ(ui_language(), c.expected) << c.lang.value_or("-");
  }
}

TEST(FileSystems, NetworkAndClusterTypesAndFuseAreRemote) {
  const std::pair<std::uint64_t, bool> cases[] = {
      {0x6969, true},      {0x517B, true},      {0xFF534D42, true},  {0xFE534D42, true},
      {0x01021997, true},  {0x00C36400, true},  {0x65735546, true},  {0x6B414653, true},
      {0xEF53, false},     {0x01021994, false}, {0x9123683E, false}, {0x58465342, false},
      {0x794C7630, false},
  };
  for (const auto& [type, remote] : cases)
    EXPECT_EQ(remote_file_system_type(type), remote) << std::hex << type;
  testing::TempDir local;
  EXPECT_TRUE(on_local_file_system(local.path().string()));
  EXPECT_FALSE(on_local_file_system("relative/program"));
  EXPECT_FALSE(on_local_file_system(""));
  EXPECT_FALSE(on_local_file_system((local.path() / "missing/program").string()));
}

}  // namespace
}  // namespace corvane::platform::linux_desktop
