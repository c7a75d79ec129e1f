/*
 * Drives the menu and image commands over a bridge the way a page does, and checks both the
 * answers and what the fake windows then show. `make` creates a menu or item and returns its rid,
 * `node` turns a rid and kind into the arguments of later calls, and `call` returns the answer as
 * text, whether it is a result or a refusal. Both command groups share one resource table, so the
 * rid of an image can serve as an icon. Windows know an entry by its rid, while the events sent to
 * the page carry the item's id.
 */
#include <gtest/gtest.h>

#include <memory>

#include "corvane/platform/fake/windows.hpp"
#include "corvane/platform/origin.hpp"
#include "corvane/shell/image_commands.hpp"
#include "corvane/shell/menu_commands.hpp"
#include "corvane/testing/harness.hpp"

namespace corvane::shell {
namespace {

using Json = nlohmann::json;
using platform::MenuEntry;
using platform::StandardEntry;

// The menu and image groups on one bridge over fake windows, as the main
// page reaches them.
struct MenuCommands : ::testing::Test {
  MenuCommands() {
    // The callback runs the work it is given on the spot, so no image work is left for another
    // thread.
    EXPECT_TRUE(
        add_image_commands(bridge, resources, {}, [](std::function<void()> work) { work(); }));
    EXPECT_TRUE(add_menu_commands(
        bridge, {resources, [this] { return &windows; }, {}, {"Pelicorn", "1.5.5", "", "", ""}}));
    // `main` is the default caller. `other` is there to show that a change meant for one window
    // leaves the rest alone, and to act as a second caller.
    windows.open({.label = "main", .url = std::string(platform::local_origin) + "/index.html"});
    windows.open({.label = "other", .url = std::string(platform::local_origin) + "/index.html"});
  }

  std::string call(const std::string& command, Json args = Json::object(),
                   const std::string& label = "main") {
    const testing::PendingCall pending(bridge, "plugin:menu|" + command, std::move(args),
                                       windows.fake(label));
    const auto answer = pending.wait();
    // A call without an answer becomes a text that matches no expected one, so the comparison
    // fails visibly instead of reading an empty result.
    return answer ? testing::answer_text(*answer) : "never answered";
  }
  // A new menu or item: its rid.
  std::uint32_t make(const std::string& kind, Json options) {
    // Parsing without exceptions turns a refusal, which is plain text, into a discarded value. The
    // array check then reports it, and the 0 returned lets the test carry on.
    const auto answer =
        Json::parse(call("new", {{"kind", kind}, {"options", options}}), nullptr, false);
    EXPECT_TRUE(answer.is_array()) << kind << " " << options.dump() << ": " << answer.dump();
    return answer.is_array() ? answer[0].get<std::uint32_t>() : 0;
  }
  // `more` is taken by value, so the rid and kind are added to a copy and the caller's object
  // stays as it was.
  Json node(std::uint32_t rid, const std::string& kind, Json more = Json::object()) {
    more["rid"] = rid;
    more["kind"] = kind;
    return more;
  }

  platform::Bridge bridge{"menu-key", {}};
  // Shared with the command groups, so a test can close a rid directly, as if the page had let go
  // of it.
  std::shared_ptr<ResourceTable> resources = std::make_shared<ResourceTable>();
  platform::fake::FakeWindows windows;
};

TEST_F(MenuCommands, MenusAreMadeFromOptionsAndAnswerWhatTheyHold) {
  const auto quit = make("MenuItem", {{"id", "quit"}, {"text", "退出"}, {"enabled", false}});
  const Json wrap_options = {{"id", "wrap"}, {"text", "Wrap"}, {"checked", true}};
  const Json separator = {{"item", "Separator"}};
  const Json tools = {{"text", "Tools"}, {"items", Json::array({wrap_options, separator})}};
  // Items may be given in two forms: a [rid, kind] pair for one that exists, or an options object
  // for one made on the spot, here the Tools submenu with its own two items.
  const auto menu = make("Menu", {{"items", Json::array({Json{quit, "MenuItem"}, tools})}});
  // Each listed item is a triple of rid, id and kind, in menu order.
  const auto listed = Json::parse(call("items", node(menu, "Menu")));
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0], (Json{quit, "quit", "MenuItem"}));
  EXPECT_EQ(listed[1][2], "Submenu");
  // Tools was given no id, so it answers with its rid written as text.
  EXPECT_EQ(listed[1][1], std::to_string(listed[1][0].get<int>())) << "an id of its own";

  // Found anywhere inside, by the page's id.
  const auto wrap = Json::parse(call("get", node(menu, "Menu", {{"id", "wrap"}})));
  EXPECT_EQ(wrap[1], "wrap");
  EXPECT_EQ(wrap[2], "Check");
  EXPECT_EQ(call("get", node(menu, "Menu", {{"id", "nothing"}})), "null");
  EXPECT_EQ(call("is_checked", node(wrap[0], "Check")), "true");
  EXPECT_EQ(call("is_enabled", node(quit, "MenuItem")), "false");
  EXPECT_EQ(call("text", node(quit, "MenuItem")), R"("退出")");

  // The version belongs to the About details. The entry's text is built from the program name
  // passed to add_menu_commands.
  const auto about = make("Predefined", {{"item", {{"About", {{"version", "2.0"}}}}}});
  EXPECT_EQ(call("text", node(about, "Predefined")), R"("About Pelicorn")");
  EXPECT_EQ(call("text", node(make("Predefined", {{"item", "SelectAll"}}), "Predefined")),
            R"("Select All")");

  // The menu goes from [quit, Tools] to [quit, about, Tools]. Removing position 0 gives back quit,
  // removing about leaves [Tools], and prepending quit makes it first again.
  EXPECT_EQ(
      call("insert", node(menu, "Menu", {{"items", {{about, "Predefined"}}}, {"position", 1u}})),
      "null");
  EXPECT_EQ(Json::parse(call("remove_at", node(menu, "Menu", {{"position", 0u}}))),
            (Json{quit, "quit", "MenuItem"}));
  // Removing past the end simply answers null, whereas inserting past the end is refused.
  EXPECT_EQ(call("remove_at", node(menu, "Menu", {{"position", 5u}})), "null");
  EXPECT_EQ(call("remove", node(menu, "Menu", {{"item", {about, "Predefined"}}})), "null");
  // quit was taken out of the menu above but its rid still works, so removal from a menu does not
  // close the item.
  EXPECT_EQ(call("prepend", node(menu, "Menu", {{"items", {{quit, "MenuItem"}}}})), "null");
  EXPECT_EQ(Json::parse(call("items", node(menu, "Menu")))[0][0], quit);
}

TEST_F(MenuCommands, WrongKindsOptionsAndShapesAreRefusedWithSayingWhy) {
  const auto item = make("MenuItem", {{"text", "Open"}});
  const auto menu = make("Menu", {{"items", {{item, "MenuItem"}}}});
  const auto sub = make("Submenu", {{"text", "More"}});
  const auto inner = make("Submenu", {{"text", "Inner"}});
  // `inner` now sits inside `sub`. The cases below need this to try a loop through a child as well
  // as a menu put directly into itself.
  ASSERT_EQ(call("append", node(sub, "Submenu", {{"items", {{inner, "Submenu"}}}})), "null");
  const auto rid = [](std::uint32_t n) { return std::to_string(n); };
  struct Case {
    const char* command;
    Json args;
    std::string answer;
  };
  // Each answer is compared in full, so the wording is part of what pages can rely on. A known rid
  // given with the wrong kind is answered like a missing one, and a kind that exists but lacks the
  // operation gets a text naming both. Position 2 is past the end because `menu` holds one item.
  const Case cases[] = {
      {"new", {{"kind", "Bogus"}}, "unknown menu item kind Bogus"},
      {"new", {{"kind", "MenuItem"}, {"options", {{"id", "x"}}}}, "missing field `text`"},
      {"new",
       {{"kind", "MenuItem"}, {"options", {{"text", 1}}}},
       "invalid type: integer `1`, expected a string"},
      {"new",
       {{"kind", "Check"}, {"options", {{"text", "a"}, {"checked", "yes"}}}},
       R"(invalid type: string "yes", expected a boolean)"},
      {"new", {{"kind", "Menu"}, {"options", 3}}, "invalid type: integer `3`, expected a map"},
      {"new", {{"kind", "Predefined"}, {"options", Json::object()}}, "missing field `item`"},
      {"new",
       {{"kind", "Predefined"}, {"options", {{"item", "Services"}}}},
       "Services is not available on this system"},
      {"new",
       {{"kind", "Predefined"}, {"options", {{"item", "Teleport"}}}},
       "unknown predefined menu item Teleport"},
      {"new",
       {{"kind", "MenuItem"}, {"options", {{"text", "a"}, {"accelerator", "Ctrl+"}}}},
       "not a key combination: Ctrl+"},
      {"new",
       {{"kind", "Menu"}, {"options", {{"items", {{menu, "Menu"}}}}}},
       "a Menu cannot be an item of another menu"},
      {"new",
       {{"kind", "Menu"}, {"options", {{"items", {7}}}}},
       "invalid type: integer `7`, expected a menu item"},
      {"set_checked", node(item, "MenuItem", {{"checked", true}}),
       "set_checked does not apply to a MenuItem"},
      {"text", node(menu, "Menu"), "text does not apply to a Menu"},
      {"set_icon", node(item, "MenuItem"), "set_icon does not apply to a MenuItem"},
      {"items", node(item, "MenuItem"), "items does not apply to a MenuItem"},
      {"text", node(item, "Check"), "resource not found: " + rid(item)},
      {"text", node(999, "MenuItem"), "resource not found: 999"},
      {"text", node(item, "Thing"), "unknown menu item kind Thing"},
      {"insert", node(menu, "Menu", {{"items", Json::array()}, {"position", 2u}}),
       "position 2 is past the end of the menu"},
      {"append", node(sub, "Submenu", {{"items", {{sub, "Submenu"}}}}),
       "a menu cannot hold itself"},
      {"append", node(inner, "Submenu", {{"items", {{sub, "Submenu"}}}}),
       "a menu cannot hold itself"},
      {"remove", node(menu, "Menu", {{"item", {sub, "Submenu"}}}), "the item is not in this menu"},
      {"remove", node(menu, "Menu", {{"item", {sub}}}),
       "invalid type: sequence, expected a menu item"},
      {"set_accelerator", node(item, "MenuItem", {{"accelerator", "Shift"}}),
       "not a key combination: Shift"},
      {"set_accelerator", node(item, "MenuItem", {{"accelerator", "Ctrl+Foo+A"}}),
       "not a key combination: Ctrl+Foo+A"},
      {"set_as_app_menu", {{"rid", sub}}, "resource not found: " + rid(sub)},
      {"popup", node(menu, "Menu", {{"window", "nowhere"}}), "window not found: nowhere"},
      {"popup", node(menu, "Menu", {{"at", {{"x", "1"}}}}),
       "invalid type: map, expected a position"},
      {"set_as_windows_menu_for_nsapp",
       {{"rid", sub}},
       "set_as_windows_menu_for_nsapp is not available on this system"},
      {"set_as_help_menu_for_nsapp",
       {{"rid", sub}},
       "set_as_help_menu_for_nsapp is not available on this system"},
      {"text",
       {{"rid", item}},
       "invalid args `kind` for command `plugin:menu|text`: command plugin:menu|text missing "
       "required key kind"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(call(c.command, c.args), c.answer) << c.command << " " << c.args.dump();
  // Nothing refused was changed.
  EXPECT_EQ(Json::parse(call("items", node(menu, "Menu"))).size(), 1u);
  // The refused append of `sub` into `inner` must leave `inner` empty; a check made after the
  // insertion would leave a loop of menus behind.
  EXPECT_EQ(Json::parse(call("items", node(inner, "Submenu"))).size(), 0u);
}

TEST_F(MenuCommands, AWindowMenuFollowsEveryChangeAndTheChoiceReachesThatPage) {
  const auto save =
      make("MenuItem", {{"id", "save"}, {"text", "&Save"}, {"accelerator", "CmdOrCtrl+Shift+S"}});
  const auto wrap = make("Check", {{"id", "wrap"}, {"text", "Wrap"}});
  const auto menu = make(
      "Menu", {{"items", {{{"text", "File"}, {"items", {{save, "MenuItem"}}}}, {wrap, "Check"}}}});
  EXPECT_EQ(call("set_as_window_menu", {{"rid", menu}}), "null");
  // Reads the window's menu afresh on each use, so later checks see the current state. A window
  // without a menu gives an empty one.
  const auto shown = [&] { return windows.fake("main")->menu().value_or(platform::Menu{}); };
  // A named copy, because `file` below refers into it; a reference into the temporary from shown()
  // would dangle. It also stays as it was before the changes that follow.
  const auto bar = shown();
  ASSERT_EQ(bar.size(), 2u);
  const MenuEntry& file = bar[0];
  EXPECT_EQ(file.kind, MenuEntry::Kind::submenu);
  ASSERT_EQ(file.items.size(), 1u);
  // The platform entry carries the rid, not the page's id "save". That is why the choices below
  // are made by rid.
  EXPECT_EQ(file.items[0].id, save);
  EXPECT_EQ(file.items[0].text, "&Save");
  // CmdOrCtrl is read as ctrl here, and the letter is stored in lower case.
  EXPECT_EQ(file.items[0].accelerator,
            (platform::KeyCombination{.ctrl = true, .shift = true, .key = "s"}));
  EXPECT_EQ(windows.fake("other")->menu(), std::nullopt) << "only the window named";

  // These calls name only the item. The window showing it has to be brought up to date without
  // another set_as_window_menu.
  EXPECT_EQ(call("set_text", node(save, "MenuItem", {{"text", "Save as"}})), "null");
  EXPECT_EQ(call("set_enabled", node(save, "MenuItem", {{"enabled", false}})), "null");
  EXPECT_EQ(call("set_accelerator", node(save, "MenuItem", {{"accelerator", "alt+F4"}})), "null");
  EXPECT_EQ(shown()[0].items[0].text, "Save as");
  EXPECT_FALSE(shown()[0].items[0].enabled);
  EXPECT_EQ(shown()[0].items[0].accelerator, (platform::KeyCombination{.alt = true, .key = "F4"}));
  // A null accelerator clears the combination, unlike an empty string, which is refused as no
  // combination.
  EXPECT_EQ(call("set_accelerator", node(save, "MenuItem", {{"accelerator", nullptr}})), "null");
  EXPECT_EQ(shown()[0].items[0].accelerator, std::nullopt);
  EXPECT_EQ(call("append", node(menu, "Menu", {{"items", {{{"item", "Quit"}}}}})), "null");
  ASSERT_EQ(shown().size(), 3u);
  EXPECT_EQ(shown()[2].kind, MenuEntry::Kind::standard);
  EXPECT_EQ(shown()[2].standard, StandardEntry::quit);

  // The person's choices: a check item flips, and the page hears the id.
  ASSERT_TRUE(windows.choose("main", wrap));
  EXPECT_EQ(call("is_checked", node(wrap, "Check")), "true");
  EXPECT_TRUE(shown()[1].checked);
  ASSERT_TRUE(windows.choose("main", save));
  const auto events = windows.events();
  ASSERT_EQ(events.size(), 2u);
  // The event goes to the window where the choice was made and carries the page's id, although the
  // choice came in by rid.
  EXPECT_EQ(std::tuple(events[0].name, events[0].payload, events[0].target),
            std::tuple(std::string(menu_event), Json("wrap"), std::string("main")));
  EXPECT_EQ(events[1].payload, "save");

  // Let go by the page, an item still in a shown menu is still chosen.
  ASSERT_TRUE(resources->close(save));
  ASSERT_TRUE(windows.choose("main", save));
  EXPECT_EQ(windows.events().size(), 3u);

  const auto second = make("Menu", Json::object());
  // Setting a menu answers with the one it replaces, as rid and id. The first call answered null
  // because the window had none.
  EXPECT_EQ(Json::parse(call("set_as_window_menu", {{"rid", second}})),
            (Json{menu, std::to_string(menu)}));
}

TEST_F(MenuCommands, AWindowOpenedLaterUnderTheSameLabelDoesNotInheritTheMenu) {
  const auto item = make("MenuItem", {{"text", "Old"}});
  const auto menu = make("Menu", {{"items", {{item, "MenuItem"}}}});
  ASSERT_EQ(call("set_as_window_menu", {{"rid", menu}, {"window", "other"}}), "null");
  // The menu must be tied to this window and not to its label, since the next window takes the
  // same label.
  ASSERT_TRUE(windows.fake("other")->destroy());
  windows.open({.label = "other", .url = std::string(platform::local_origin) + "/index.html"});
  // The old menu still exists and this changes an item in it. If windows were followed by label
  // alone, the refresh would put the old menu on the new window.
  EXPECT_EQ(call("set_text", node(item, "MenuItem", {{"text", "Changed"}})), "null");
  EXPECT_EQ(windows.fake("other")->menu(), std::nullopt);
  const auto fresh = make("Menu", Json::object());
  EXPECT_EQ(call("set_as_window_menu", {{"rid", fresh}, {"window", "other"}}), "null")
      << "the new window showed nothing before";
}

TEST_F(MenuCommands, TheDefaultMenuGoesOnEveryWindowAndPopupsGoWhereAsked) {
  // The answer begins with the new menu's rid; `make` is not used because create_default takes no
  // kind or options.
  const auto answer = Json::parse(call("create_default"));
  const auto menu = answer[0].get<std::uint32_t>();
  EXPECT_EQ(call("set_as_app_menu", {{"rid", menu}}), "null");
  const auto shown = windows.app_menu();
  ASSERT_TRUE(shown.has_value());
  std::vector<std::string> titles;
  for (const auto& entry : *shown) titles.push_back(entry.text);
  EXPECT_EQ(titles, (std::vector<std::string>{"File", "Edit", "View", "Window", "Help"}));
  std::vector<StandardEntry> edit;
  for (const auto& entry : (*shown)[1].items) edit.push_back(entry.standard);
  using enum StandardEntry;
  // Order and separators both count here. These eight entries are the ones the popup of this
  // submenu has to show further down.
  EXPECT_EQ(edit, (std::vector{undo, redo, separator, cut, copy, paste, separator, select_all}));
  EXPECT_EQ((*shown)[4].items[0].text, "About Pelicorn");
  // The default About entry takes its version from the details given in the fixture, as no page
  // supplied one.
  EXPECT_EQ((*shown)[4].items[0].about.version, "1.5.5");
  const auto other = make("Menu", Json::object());
  // The application menu has the same rule as a window's: the answer names the menu that was
  // replaced.
  EXPECT_EQ(Json::parse(call("set_as_app_menu", {{"rid", other}})),
            (Json{menu, std::to_string(menu)}));

  // Position 1 of the default menu is Edit, and the first element of its triple is the rid.
  const auto edit_rid = Json::parse(call("items", node(menu, "Menu")))[1][0].get<std::uint32_t>();
  // A position may be plain x and y, with fractions, or be wrapped in "Physical" as in the next
  // call.
  EXPECT_EQ(call("popup", node(edit_rid, "Submenu", {{"at", {{"x", 10u}, {"y", 20.5}}}})), "null");
  EXPECT_EQ(
      call("popup", node(menu, "Menu",
                         {{"window", "other"}, {"at", {{"Physical", {{"x", 3u}, {"y", 4u}}}}}})),
      "null");
  // With no window named, the popup opens on the calling window, here `other`; with no position,
  // its record has no coordinates.
  EXPECT_EQ(call("popup", node(menu, "Menu"), "other"), "null");
  EXPECT_EQ(windows.fake("main")->operations(), (std::vector<std::string>{"popup_menu 10,20.5"}));
  EXPECT_EQ(windows.fake("other")->operations(),
            (std::vector<std::string>{"popup_menu 3,4", "popup_menu"}));
  ASSERT_TRUE(windows.fake("main")->popup().has_value());
  EXPECT_EQ(windows.fake("main")->popup()->size(), 8u) << "the submenu's items";

  // The window's own error text must reach the page unchanged.
  windows.fake("other")->failures.set("popup_menu", "no pointer to pop up at");
  EXPECT_EQ(call("popup", node(menu, "Menu"), "other"), "no pointer to pop up at");
}

TEST_F(MenuCommands, IconsComeFromTheImagesThePageMade) {
  // One pixel needs four bytes of rgba, so this is the smallest image that has content to compare.
  const testing::PendingCall image(bridge, "plugin:image|new",
                                   {{"rgba", {1, 2, 3, 4}}, {"width", 1u}, {"height", 1u}},
                                   windows.fake("main"));
  const auto image_rid = Json::parse(testing::answer_text(*image.wait()));
  // The icon is given by the image's rid, which resolves because both groups use the same table.
  const auto icon = make("Icon", {{"text", "Print"}, {"icon", image_rid}});
  const auto menu = make("Menu", {{"items", {{icon, "Icon"}}}});
  ASSERT_EQ(call("set_as_window_menu", {{"rid", menu}}), "null");
  // Returns the entry by value from a fresh read, so nothing refers into the temporary menu.
  const auto entry = [&] { return windows.fake("main")->menu()->at(0); };
  ASSERT_TRUE(entry().icon.has_value());
  EXPECT_EQ(entry().icon->rgba, (std::vector<std::uint8_t>{1, 2, 3, 4}));

  // An array in place of a rid is answered with images_unavailable, while an unknown rid is
  // answered as a missing resource. Neither may touch the icon already set.
  EXPECT_EQ(call("set_icon", node(icon, "Icon", {{"icon", {137, 80}}})), images_unavailable);
  EXPECT_EQ(call("set_icon", node(icon, "Icon", {{"icon", 4242u}})), "resource not found: 4242");
  EXPECT_TRUE(entry().icon.has_value()) << "a refused icon leaves the old one";
  EXPECT_EQ(call("set_icon", node(icon, "Icon", {{"icon", nullptr}})), "null");
  EXPECT_FALSE(entry().icon.has_value());
  // Success answers with a JSON array, so a leading bracket is enough to tell it from a refusal.
  // The image is still usable after serving as an icon and after that icon was cleared.
  EXPECT_EQ(
      call("new", {{"kind", "Icon"}, {"options", {{"text", "x"}, {"icon", image_rid}}}}).front(),
      '[');
  // A menu's rid is no image.
  EXPECT_EQ(call("set_icon", node(icon, "Icon", {{"icon", menu}})),
            "resource not found: " + std::to_string(menu));
}

TEST_F(MenuCommands, KeyCombinationsAreReadInTheFormsPagesWriteThem) {
  const auto item = make("MenuItem", {{"text", "Go"}});
  const auto menu = make("Menu", {{"items", {{item, "MenuItem"}}}});
  ASSERT_EQ(call("set_as_window_menu", {{"rid", menu}}), "null");
  using Keys = platform::KeyCombination;
  // Modifier names have several spellings and case does not matter, as "ctrl+pageDown" shows. Key
  // names are brought to one form: KeyZ becomes "z", Digit1 becomes "1", Enter becomes "Return"
  // and Plus becomes "plus".
  const std::pair<const char*, Keys> cases[] = {
      {"CommandOrControl+Q", {.ctrl = true, .key = "q"}},
      {"Shift+Alt+KeyZ", {.shift = true, .alt = true, .key = "z"}},
      {"Super+Enter", {.super = true, .key = "Return"}},
      {"Ctrl+Digit1", {.ctrl = true, .key = "1"}},
      {"F11", {.key = "F11"}},
      {"ctrl+pageDown", {.ctrl = true, .key = "Page_Down"}},
      {"Option+Plus", {.alt = true, .key = "plus"}},
  };
  for (const auto& [text, keys] : cases) {
    EXPECT_EQ(call("set_accelerator", node(item, "MenuItem", {{"accelerator", text}})), "null")
        << text;
    // Read from the window and not from the answer, so each case also shows that the new
    // combination replaced the last one in the shown menu.
    EXPECT_EQ(windows.fake("main")->menu()->at(0).accelerator, keys) << text;
  }
  // In turn: nothing at all, a plus sign where the key must be spelled Plus, a function key that
  // is not accepted, modifiers without a key, and a key placed before its modifier.
  for (const char* text : {"", "Ctrl++", "F25", "Ctrl+Shift", "Q+Ctrl"})
    EXPECT_EQ(call("set_accelerator", node(item, "MenuItem", {{"accelerator", text}})),
              std::string("not a key combination: ") + text);
}

}  // namespace
}  // namespace corvane::shell
