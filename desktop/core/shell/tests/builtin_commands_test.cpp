#include <gtest/gtest.h>

#include <memory>

#include "corvane/platform/fake/fake_desktop.hpp"
#include "corvane/shell/app_commands.hpp"
#include "corvane/shell/dialog_commands.hpp"
#include "corvane/shell/embedded_assets.hpp"
#include "corvane/shell/file_dialog_commands.hpp"
#include "corvane/shell/image_commands.hpp"
#include "corvane/shell/menu_commands.hpp"
#include "corvane/shell/opener_commands.hpp"
#include "corvane/shell/page_permissions.hpp"
#include "corvane/shell/path_commands.hpp"
#include "corvane/shell/window_commands.hpp"
#include "corvane/testing/harness.hpp"
#include "corvane/testing/task_threads.hpp"
#include "corvane/testing/temp_dir.hpp"

namespace corvane::shell {
namespace {

namespace fs = std::filesystem;

// The assembled program's bridge with the built-in groups over the fakes.
struct BuiltInCommands : ::testing::Test {
  BuiltInCommands() {
    app->context = generated_context(std::make_unique<EmbeddedAssets>());
    app->desktop = &desktop;
    app->windows = &fakes.windows;
    app->spawn_blocking = tasks.spawner();
    EXPECT_TRUE(add_app_commands(*app, "2.50.6"));
    EXPECT_TRUE(add_file_dialog_commands(*app));
    EXPECT_TRUE(add_path_commands(*app->bridge, [this] { return &fakes.folders; }));
    EXPECT_TRUE(add_image_commands(*app->bridge, resources, {}, tasks.spawner()));
    fakes.windows.open(
        {.label = "main", .url = std::string(platform::local_origin) + "/index.html"});
  }
  ~BuiltInCommands() override { tasks.settle(); }

  std::string call(const std::string& command, nlohmann::json args = nlohmann::json::object(),
                   const std::string& label = "main") {
    auto window = fakes.windows.fake(label);
    if (!window) window = fakes.windows.open({.label = label, .url = "https://example.test/"});
    const testing::PendingCall pending(*app->bridge, command, std::move(args), window);
    const auto answer = pending.wait(&fakes.loop);
    return answer ? testing::answer_text(*answer) : "never answered";
  }

  testing::TempDir root;
  platform::fake::FakeDesktop fakes{root.path()};
  platform::Desktop desktop = fakes.desktop();
  testing::TaskThreads tasks;
  std::unique_ptr<Application> app = assemble();
  std::shared_ptr<ResourceTable> resources = std::make_shared<ResourceTable>();
};

TEST_F(BuiltInCommands, EveryGrantedCommandIsAnsweredByItsGroup) {
  const auto permissions = PagePermissions::granted();
  const auto windows = [this]() -> platform::Windows* { return &fakes.windows; };
  ASSERT_TRUE(add_window_commands(*app->bridge, windows));
  ASSERT_TRUE(add_opener_commands(*app->bridge, permissions, fakes.shell));
  ASSERT_TRUE(add_dialog_commands(*app->bridge, fakes.dialogs));
  ASSERT_TRUE(add_menu_commands(*app->bridge, {resources, windows, {}, {}}));
  ASSERT_EQ(permissions.allowed.size(), 98u);
  for (const auto& [key, grants] : permissions.allowed)
    EXPECT_NE(call(key), "Command " + key + " not found");
}

TEST_F(BuiltInCommands, PathsAreWorkedOnAsTextAndFoldersComeByKind) {
  struct Case {
    const char* command;
    nlohmann::json args;
    std::string answer;
  };
  const Case cases[] = {
      {"normalize", {{"path", "/a/./b/../c/"}}, R"("/a/c")"},
      {"normalize", {{"path", ""}}, R"(".")"},
      {"join", {{"paths", {"a", "b/", "../c.txt"}}}, R"("a/c.txt")"},
      {"join", {{"paths", {"a", "/abs"}}}, R"("/abs")"},
      {"join", {{"paths", {"a", 1}}}, "paths must be texts"},
      {"resolve", {{"paths", {"/x", "y", ".."}}}, R"("/x")"},
      {"dirname", {{"path", "/a/b.txt"}}, R"("/a")"},
      {"dirname", {{"path", "/"}}, "path has no parent"},
      {"extname", {{"path", "/a/report.tar.gz"}}, R"("gz")"},
      {"extname", {{"path", "/a/README"}}, "path has no extension"},
      {"basename", {{"path", "/a/report.csv"}, {"ext", ".csv"}}, R"("report")"},
      {"basename", {{"path", "/a/report.csv/"}}, R"("report.csv")"},
      {"basename", {{"path", "/"}}, "path has no file name"},
      {"is_absolute", {{"path", "/a"}}, "true"},
      {"is_absolute", {{"path", "a"}}, "false"},
      {"resolve_directory",
       {{"directory", 7u}, {"path", "x.pdf"}},
       nlohmann::json((root.path() / "downloads" / "x.pdf").string()).dump()},
      {"resolve_directory",
       {{"directory", 14u}},
       nlohmann::json((root.path() / "data").string()).dump()},
      {"resolve_directory", {{"directory", 22u}}, "unknown path"},
      {"resolve_directory", {{"directory", 99u}}, "unknown directory 99"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(call(std::string("plugin:path|") + c.command, c.args), c.answer)
        << c.command << " " << c.args.dump();
}

TEST_F(BuiltInCommands, TheAppGroupAnswersFromTheConfigurationAndTheTrayIsRefused) {
  EXPECT_EQ(call("plugin:app|version"), R"("1.5.5")");
  EXPECT_EQ(call("plugin:app|name"), R"("Pelicorn")");
  EXPECT_EQ(call("plugin:app|identifier"), R"("com.harrowin.corvane")");
  EXPECT_EQ(call("plugin:app|framework_version"), R"("2.50.6")");
  EXPECT_EQ(call("plugin:app|bundle_type"), "null");
  EXPECT_EQ(call("plugin:app|supports_multiple_windows"), "true");
  EXPECT_EQ(call("plugin:tray|new", {{"options", nlohmann::json::object()}}), tray_unavailable);
  EXPECT_EQ(call("plugin:deep-link|get_current"), "null");
  app->deep_links.set_schemes({"corvane"});
  app->deep_links.handle_arguments({"corvane", "corvane://auth/callback?code=1"});
  EXPECT_EQ(call("plugin:deep-link|get_current"), R"(["corvane://auth/callback?code=1"])");
}

TEST_F(BuiltInCommands, EventsReachEveryPageOrTheOneNamedAndListenersGetTheirOwnIds) {
  const auto first = call("plugin:event|listen", {{"event", "ping"}, {"handler", 7u}});
  const auto second = call("plugin:event|listen", {{"event", "ping"}, {"handler", 8u}});
  EXPECT_NE(first, second);
  EXPECT_EQ(call("plugin:event|unlisten", {{"event", "ping"}, {"eventId", std::stoull(first)}}),
            "null");
  EXPECT_EQ(call("plugin:event|listen", {{"event", "ping"}}),
            "invalid args `handler` for command `plugin:event|listen`: command plugin:event|listen "
            "missing required "
            "key handler");

  EXPECT_EQ(call("plugin:event|emit", {{"event", "ping"}, {"payload", {{"n", 1}}}}), "null");
  EXPECT_EQ(
      call("plugin:event|emit_to", {{"target", {{"kind", "WebviewWindow"}, {"label", "main"}}},
                                    {"event", "pong"},
                                    {"payload", 2}}),
      "null");
  EXPECT_EQ(call("plugin:event|emit_to", {{"target", "nowhere"}, {"event", "pong"}}),
            "window not found: nowhere");
  const auto events = fakes.windows.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(std::tuple(events[0].name, events[0].payload, events[0].target),
            std::tuple(std::string("ping"), nlohmann::json{{"n", 1}}, std::string()));
  EXPECT_EQ(std::tuple(events[1].name, events[1].payload, events[1].target),
            std::tuple(std::string("pong"), nlohmann::json(2), std::string("main")));
}

TEST_F(BuiltInCommands, TheFileDialogsTellAChoiceADismissalAndAFailureApart) {
  using Kind = platform::FileDialogFailure::Kind;
  const nlohmann::json options = {{"title", "导出"},
                                  {"defaultPath", (root.path() / "report.csv").string()},
                                  {"filters", {{{"name", "CSV"}, {"extensions", {"csv"}}}}}};
  fakes.dialogs.choose_next_file(root.path() / "chosen.csv");
  EXPECT_EQ(call("plugin:dialog|save", {{"options", options}}),
            nlohmann::json((root.path() / "chosen.csv").string()).dump());
  const auto shown = fakes.dialogs.file_dialogs().back();
  EXPECT_EQ(
      std::tuple(shown.title, shown.suggested_name, shown.folder, shown.owner_label),
      std::tuple(std::string("导出"), std::string("report.csv"), root.path(), std::string("main")));
  ASSERT_EQ(shown.filters.size(), 1u);
  EXPECT_EQ(shown.filters[0].extensions, std::vector<std::string>{"csv"});

  fakes.dialogs.choose_next_file(std::nullopt);
  EXPECT_EQ(call("plugin:dialog|open"), "null");
  fakes.dialogs.choose_next_file(root.path() / "a.txt");
  EXPECT_EQ(call("plugin:dialog|open", {{"options", {{"multiple", true}}}}),
            nlohmann::json::array({(root.path() / "a.txt").string()}).dump());
  fakes.dialogs.fail_next_file({Kind::not_shown, "the file dialog could not be shown"});
  EXPECT_EQ(call("plugin:dialog|open"), "the file dialog could not be shown");
  EXPECT_EQ(call("plugin:dialog|open", {{"options", {{"directory", true}}}}),
            "choosing a folder is not available");
}

TEST_F(BuiltInCommands, AnImageIsHeldByIdUntilThePageClosesIt) {
  const nlohmann::json pixels = {255, 0, 0, 255, 0, 255, 0, 128};
  const auto rid = call("plugin:image|new", {{"rgba", pixels}, {"width", 2u}, {"height", 1u}});
  ASSERT_EQ(rid.find_first_not_of("0123456789"), std::string::npos) << rid;
  const nlohmann::json held = {{"rid", std::stoull(rid)}};
  EXPECT_EQ(call("plugin:image|size", held), R"({"width":2,"height":1})");
  // The pixels come back as the bytes they were given.
  const testing::PendingCall pending(*app->bridge, "plugin:image|rgba", held,
                                     fakes.windows.fake("main"));
  const auto answer = pending.wait(&fakes.loop);
  ASSERT_TRUE(answer && answer->has_value());
  const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&**answer);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(*bytes, pixels.get<std::vector<std::uint8_t>>());

  const auto other = call("plugin:image|new", {{"rgba", pixels}, {"width", 1u}, {"height", 2u}});
  EXPECT_NE(other, rid) << "every image gets an id of its own";
  EXPECT_EQ(call("plugin:resources|close", held), "null");
  EXPECT_EQ(call("plugin:image|size", held), "resource not found: " + rid);
  EXPECT_EQ(call("plugin:resources|close", held), "resource not found: " + rid);
  EXPECT_EQ(call("plugin:image|size", {{"rid", std::stoull(other)}}), R"({"width":1,"height":2})");
}

TEST_F(BuiltInCommands, PixelsThatDoNotFitTheSizeAndFilesWithoutADecoderAreRefused) {
  const std::string wrong_size = "rgba must hold width × height × 4 bytes";
  struct Case {
    const char* command;
    nlohmann::json args;
    std::string answer;
  };
  const Case cases[] = {
      {"new", {{"rgba", {1, 2, 3, 4}}, {"width", 2u}, {"height", 1u}}, wrong_size},
      {"new", {{"rgba", {1, 2, 3, 4, 5}}, {"width", 1u}, {"height", 1u}}, wrong_size},
      {"new", {{"rgba", nlohmann::json::array()}, {"width", 0u}, {"height", 0u}}, wrong_size},
      // So large a product would wrap to the four bytes given.
      {"new", {{"rgba", {1, 2, 3, 4}}, {"width", 1ull << 31}, {"height", 1ull << 31}}, wrong_size},
      {"new",
       {{"rgba", {1, 2, 3, 256}}, {"width", 1u}, {"height", 1u}},
       "bytes must be numbers from 0 to 255"},
      {"new",
       {{"rgba", {1, 2, 3, -1}}, {"width", 1u}, {"height", 1u}},
       "bytes must be numbers from 0 to 255"},
      {"new",
       {{"rgba", {1, 2, 3, "4"}}, {"width", 1u}, {"height", 1u}},
       "bytes must be numbers from 0 to 255"},
      {"from_bytes", {{"bytes", {137, 80, 78, 71}}}, images_unavailable},
      {"from_path",
       {{"path", (root.path() / "none.png").string()}},
       "cannot read " + (root.path() / "none.png").string() + ": No such file or directory"},
      {"from_path",
       {{"path", root.path().string()}},
       "cannot read " + root.path().string() + ": not a file"},
      {"size", {{"rid", 77u}}, "resource not found: 77"},
      {"size",
       {{"rid", -1}},
       "invalid args `rid` for command `plugin:image|size`: invalid type: integer `-1`, expected "
       "an unsigned integer"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(call(std::string("plugin:image|") + c.command, c.args), c.answer)
        << c.command << " " << c.args.dump();
}

}  // namespace
}  // namespace corvane::shell
