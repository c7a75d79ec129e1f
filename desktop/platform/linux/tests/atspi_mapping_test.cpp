// How AT-SPI's objects become the program's elements: runtime ids from
// object paths and control type ids from roles.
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

}  // namespace
}  // namespace corvane::platform::linux_desktop
