// Which elements of a window's tree the assistant is shown and how: the
// filters, the texts, the ids, the places in the picture and the focus.
#include "corvane/computer/elements.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "corvane/platform/fake/computer_desktop.hpp"

namespace corvane::computer {
namespace {

using platform::ElementFacts;
using platform::ElementList;
using platform::FocusedElement;
using platform::RuntimeIdFailure;
using platform::ScreenRect;

constexpr ScreenRect window{100, 50, 900, 650};  // 800 × 600

WindowEntry entry_of(platform::NativeWindow handle) {
  return {.app_id = "c:\\apps\\editor.exe",
          .image_path = "C:\\Apps\\Editor.exe",
          .handle = handle,
          .rect = window,
          .pid = 100};
}

ElementFacts readable(std::int32_t number, ScreenRect rect = {200, 100, 300, 130}) {
  return ElementFacts{.runtime_id = RuntimeId{42, number},
                      .password = false,
                      .offscreen = false,
                      .rect = rect,
                      .name = "Press me",
                      .control_type = 50000,
                      .value = std::nullopt,
                      .enabled = true};
}

std::vector<std::string> ids(const std::vector<ObservedElement>& elements) {
  std::vector<std::string> found;
  for (const auto& element : elements) found.push_back(element.id);
  return found;
}

TEST(ElementFilters, OnlyReadableVisibleOrdinaryControlsInsideTheWindowAreKept) {
  const struct {
    const char* what;
    std::function<void(std::optional<ElementFacts>&)> change;
    bool kept;
  } cases[] = {
      {"readable", [](auto&) {}, true},
      {"unreadable element", [](auto& e) { e.reset(); }, false},
      {"password control", [](auto& e) { e->password = true; }, false},
      {"password flag unreadable", [](auto& e) { e->password.reset(); }, false},
      {"offscreen", [](auto& e) { e->offscreen = true; }, false},
      {"offscreen flag unreadable", [](auto& e) { e->offscreen.reset(); }, false},
      {"rectangle unreadable", [](auto& e) { e->rect.reset(); }, false},
      {"left of the window",
       [](auto& e) {
         e->rect = ScreenRect{99, 100, 300, 130};
       },
       false},
      {"above the window",
       [](auto& e) {
         e->rect = ScreenRect{200, 49, 300, 130};
       },
       false},
      {"past the right edge",
       [](auto& e) {
         e->rect = ScreenRect{200, 100, 901, 130};
       },
       false},
      {"past the bottom",
       [](auto& e) {
         e->rect = ScreenRect{200, 100, 300, 651};
       },
       false},
      {"the whole window", [](auto& e) { e->rect = window; }, true},
      {"no width",
       [](auto& e) {
         e->rect = ScreenRect{200, 100, 200, 130};
       },
       false},
      {"no height",
       [](auto& e) {
         e->rect = ScreenRect{200, 100, 300, 100};
       },
       false},
      {"turned over",
       [](auto& e) {
         e->rect = ScreenRect{300, 130, 200, 100};
       },
       false},
      {"runtime id unreadable",
       [](auto& e) { e->runtime_id = std::unexpected(RuntimeIdFailure::unreadable); }, false},
      {"no runtime id", [](auto& e) { e->runtime_id = std::unexpected(RuntimeIdFailure::missing); },
       false},
      {"invalid runtime id",
       [](auto& e) { e->runtime_id = std::unexpected(RuntimeIdFailure::invalid); }, false},
      {"runtime id of 66 numbers", [](auto& e) { e->runtime_id = RuntimeId(66, 1); }, false},
      {"runtime id of 65 numbers", [](auto& e) { e->runtime_id = RuntimeId(65, 1); }, true},
      {"name unreadable", [](auto& e) { e->name.reset(); }, true},
      {"enabled flag unreadable", [](auto& e) { e->enabled.reset(); }, true},
      {"no control type", [](auto& e) { e->control_type.reset(); }, true},
  };
  for (const auto& c : cases) {
    std::optional<ElementFacts> facts = readable(1);
    c.change(facts);
    // Between two readable neighbours: a dropped element takes only itself.
    const ElementList tree{readable(0), facts, readable(2)};
    const auto kept = native::keep_elements(tree, window, 800, 600);
    ASSERT_EQ(kept.size(), c.kept ? 3u : 2u) << c.what;
    EXPECT_EQ(kept.front().id, "42.0") << c.what;
    EXPECT_EQ(kept.back().id, "42.2") << c.what;
  }
}

TEST(ElementFilters, WhatCannotBeReadOfAKeptElementGetsItsPlainDefault) {
  auto facts = readable(1);
  facts.name.reset();
  facts.enabled.reset();
  facts.control_type.reset();
  const auto kept = native::keep_elements({facts}, window, 800, 600);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].label, "");
  EXPECT_FALSE(kept[0].enabled);
  EXPECT_EQ(kept[0].role, "control");
  EXPECT_EQ(kept[0].value, std::nullopt);
}

TEST(ElementFilters, OnlyTheFirst250DescendantsAreExamined) {
  ElementList tree;
  for (std::int32_t i = 0; i < 300; ++i) tree.push_back(readable(i));
  // The two past the limit would be kept; the two before it are not.
  tree[248]->offscreen = true;
  tree[249]->password = true;
  const auto kept = native::keep_elements(tree, window, 800, 600);
  ASSERT_EQ(kept.size(), 248u);
  EXPECT_EQ(kept.back().id, "42.247");

  platform::fake::FakeComputerDesktop desktop;
  desktop.set_element_tree(7, tree);
  const auto read = native::read_elements(desktop, entry_of(7), 800, 600);
  ASSERT_TRUE(read) << read.error().text;
  EXPECT_EQ(ids(*read), ids(kept));
}

TEST(ElementFilters, ATreeThatCannotBeReadFailsTheListWithItsText) {
  platform::fake::FakeComputerDesktop desktop;
  const WindowEntry entry = entry_of(7);
  EXPECT_EQ(native::read_elements(desktop, entry, 800, 600).error().text, window_root_unreadable);
  desktop.set_element_tree(7, std::unexpected(platform::ElementTreeFailure::descendants_unlisted));
  EXPECT_EQ(native::read_elements(desktop, entry, 800, 600).error().text, elements_unlisted);
  desktop.set_element_tree(7, ElementList{});
  EXPECT_EQ(native::read_elements(desktop, entry, 800, 600).value(),
            std::vector<ObservedElement>{});
}

TEST(ElementTexts, NamesAndValuesAreRepairedThenCutByCharacters) {
  const std::string cjk = "控";  // three bytes, one character
  std::string name, value, name_cut, value_cut;
  for (int i = 0; i < 600; ++i) name += cjk;
  for (int i = 0; i < 512; ++i) name_cut += cjk;
  for (int i = 0; i < 3000; ++i) value += i % 2 ? "a" : "\xC3\xA9";
  for (int i = 0; i < 2048; ++i) value_cut += i % 2 ? "a" : "\xC3\xA9";
  EXPECT_EQ(native::property_text_capped(name), name_cut);
  EXPECT_EQ(native::bstr_text_capped(value), value_cut);
  EXPECT_EQ(native::property_text_capped(std::string(512, 'n')), std::string(512, 'n'));
  EXPECT_EQ(native::property_text_capped(std::nullopt), std::nullopt);
  EXPECT_EQ(native::bstr_text_capped(std::nullopt), std::nullopt);
  EXPECT_EQ(native::property_text_capped(""), "");
  // An invalid byte is one character once repaired.
  EXPECT_EQ(native::property_text_capped("a\xFF"
                                         "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(native::property_text_capped(std::string(511, 'x') + "\xFF\xFF"),
            std::string(511, 'x') + "\xEF\xBF\xBD");
}

TEST(ElementTexts, AKeptElementIsWrittenWithItsIdRoleTextsAndPlaceInThePicture) {
  // A window of 1,600 × 1,200 at (100, 50) shown as 800 × 600.
  const ScreenRect large{100, 50, 1700, 1250};
  auto entry = readable(0, {300, 250, 501, 351});
  entry.runtime_id = RuntimeId{42, -7, 3};
  entry.value = "hi";
  auto plain = readable(1, {100, 50, 102, 52});
  plain.runtime_id = RuntimeId{std::numeric_limits<std::int32_t>::min(), 0};
  plain.name = "a\xFF";
  const auto kept = native::keep_elements({entry, plain}, large, 800, 600);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(element_json(kept[0]).dump(),
            R"({"bounds":{"height":50.5,"width":100.5,"x":100.0,"y":100.0},"enabled":true,)"
            R"("id":"42.-7.3","label":"Press me","role":"uia:50000","value":"hi"})");
  EXPECT_EQ(element_json(kept[1]).dump(),
            R"({"bounds":{"height":1.0,"width":1.0,"x":0.0,"y":0.0},"enabled":true,)"
            "\"id\":\"-2147483648.0\",\"label\":\"a\xEF\xBF\xBD\",\"role\":\"uia:50000\"}");
  EXPECT_EQ(kept[0].runtime_id, (RuntimeId{42, -7, 3}));
  EXPECT_EQ(kept[0].rect, (ScreenRect{300, 250, 501, 351}));
}

TEST(RuntimeIds, EachFailureHasItsTextAndAtMost65NumbersAreAnId) {
  const struct {
    platform::RuntimeIdRead read;
    std::optional<std::string> refusal;
  } cases[] = {
      {RuntimeId{42, -7, 3}, std::nullopt},
      {RuntimeId(64, -1), std::nullopt},
      {RuntimeId(65, -1), std::nullopt},
      {RuntimeId(66, -1), runtime_id_invalid},
      {RuntimeId{}, runtime_id_missing},
      {std::unexpected(RuntimeIdFailure::unreadable), runtime_id_unreadable},
      {std::unexpected(RuntimeIdFailure::missing), runtime_id_missing},
      {std::unexpected(RuntimeIdFailure::invalid), runtime_id_invalid},
  };
  for (const auto& c : cases) {
    const auto id = native::runtime_id(c.read);
    if (c.refusal) {
      ASSERT_FALSE(id);
      EXPECT_EQ(id.error().text, *c.refusal);
    } else {
      EXPECT_EQ(id, *c.read);
    }
  }
  EXPECT_EQ(runtime_id_text(RuntimeId{42, -7, 3}), "42.-7.3");
  EXPECT_EQ(runtime_id_text(RuntimeId{2147483647}), "2147483647");
}

TEST(Focus, CountsOnlyForTheWindowsProcessAndNeverForAPasswordControl) {
  const FocusedElement entry{.pid = 100, .password = false, .runtime_id = RuntimeId{42, 5}};
  const struct {
    const char* what;
    std::optional<FocusedElement> focused;
    bool counts;
  } cases[] = {
      {"the window's entry", entry, true},
      {"nothing focused", std::nullopt, false},
      {"another process", FocusedElement{101, false, RuntimeId{42, 5}}, false},
      {"process unreadable", FocusedElement{std::nullopt, false, RuntimeId{42, 5}}, false},
      {"a password control", FocusedElement{100, true, RuntimeId{42, 5}}, false},
      {"password flag unreadable", FocusedElement{100, std::nullopt, RuntimeId{42, 5}}, false},
      {"runtime id unreadable",
       FocusedElement{100, false, std::unexpected(RuntimeIdFailure::unreadable)}, false},
  };
  for (const auto& c : cases) {
    const auto focused = native::focused_in_process(c.focused, 100);
    EXPECT_EQ(focused.has_value(), c.counts) << c.what;
  }
  // The kept element with that runtime id names it.
  const auto kept = native::keep_elements({readable(1), readable(5)}, window, 800, 600);
  const auto id = focused_element_id(kept, native::focused_in_process(entry, 100));
  EXPECT_EQ(id, "42.5");
  EXPECT_EQ(focused_element_id(kept, RuntimeId{42, 9}), std::nullopt);
  EXPECT_EQ(focused_element_id(kept, std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace corvane::computer
