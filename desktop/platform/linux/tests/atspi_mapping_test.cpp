// How AT-SPI's objects become the program's elements: runtime ids from
// object paths, control type ids from roles, and which roles are a menu's.
#include <atspi/atspi-constants.h>
#include <gtest/gtest.h>

#include "atspi_elements.hpp"
#include "atspi_roles.hpp"

namespace corvane::platform::linux_desktop {
namespace {

TEST(AtspiRuntimeIds, AreTheNumbersOfTheObjectPath) {
  const struct {
    const char* path;
    RuntimeIdRead id;
  } cases[] = {
      {"/org/a11y/atspi/accessible/123", std::vector<std::int32_t>{123}},
      {"/org/a11y/atspi/accessible/7/0012", std::vector<std::int32_t>{7, 12}},
      {"/org/a11y/atspi/accessible/2147483647", std::vector<std::int32_t>{2147483647}},
      {"/org/a11y/atspi/accessible/-3/4", std::vector<std::int32_t>{4}},
      {"/org/a11y/atspi/accessible/root", std::unexpected(RuntimeIdFailure::missing)},
      {"/", std::unexpected(RuntimeIdFailure::missing)},
      {"/org/a11y/atspi/accessible/2147483648", std::unexpected(RuntimeIdFailure::invalid)},
      {nullptr, std::unexpected(RuntimeIdFailure::unreadable)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(runtime_id_of_path(c.path), c.id) << (c.path ? c.path : "no path");
}

TEST(AtspiRoles, BecomeControlTypeIdsOrNoneWithoutACounterpart) {
  const struct {
    std::uint32_t role;
    std::optional<std::int32_t> type;
  } cases[] = {
      {ATSPI_ROLE_PUSH_BUTTON, 50000},
      {ATSPI_ROLE_TOGGLE_BUTTON, 50000},
      {ATSPI_ROLE_CHECK_BOX, 50002},
      {ATSPI_ROLE_TEXT, 50004},
      {ATSPI_ROLE_ENTRY, 50004},
      {ATSPI_ROLE_PASSWORD_TEXT, 50004},
      {ATSPI_ROLE_LABEL, 50020},
      {ATSPI_ROLE_FRAME, 50032},
      {ATSPI_ROLE_FILLER, 50033},
      {ATSPI_ROLE_MENU_ITEM, 50011},
      {ATSPI_ROLE_UNKNOWN, std::nullopt},
      {ATSPI_ROLE_INVALID, std::nullopt},
      {ATSPI_ROLE_LAST_DEFINED, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(control_type_of_role(c.role), c.type) << c.role;
}

// Of the selected entries, only a menu's count as where the keys of an
// open menu act: a selected page tab or list row stays what it is.
TEST(AtspiRoles, MenusAndTheirItemsAloneAreMenuEntries) {
  const struct {
    std::uint32_t role;
    bool menu;
  } cases[] = {
      {ATSPI_ROLE_MENU, true},
      {ATSPI_ROLE_POPUP_MENU, true},
      {ATSPI_ROLE_MENU_ITEM, true},
      {ATSPI_ROLE_CHECK_MENU_ITEM, true},
      {ATSPI_ROLE_RADIO_MENU_ITEM, true},
      {ATSPI_ROLE_TEAROFF_MENU_ITEM, true},
      {ATSPI_ROLE_MENU_BAR, false},
      {ATSPI_ROLE_PAGE_TAB, false},
      {ATSPI_ROLE_LIST_ITEM, false},
      {ATSPI_ROLE_TABLE_CELL, false},
      {ATSPI_ROLE_PASSWORD_TEXT, false},
      {ATSPI_ROLE_UNKNOWN, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_menu_role(c.role), c.menu) << c.role;
}

}  // namespace
}  // namespace corvane::platform::linux_desktop
