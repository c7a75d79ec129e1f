// The catalogue on a private X server over Debian's own applications and
// desktop entries: the calculator and the text editor are named as their
// menus name them in the person's locale, never in another language and
// never by an entry for one purpose such as the editor's settings.
#include <gtest/gtest.h>

#include <algorithm>

#include "child_process.hpp"
#include "corvane/computer/catalogue.hpp"
#include "corvane/testing/scoped_variable.hpp"
#include "live_desktop.hpp"
#include "loop_until.hpp"

namespace corvane::platform::linux_desktop {
namespace {

struct CatalogueE2e : ::testing::Test, LiveDesktop {
  void SetUp() override { open_live_desktop(); }
};

TEST_F(CatalogueE2e, TheCalculatorAndTheEditorAreNamedInThePersonsLocale) {
  testing::ScopedVariable data_home{"XDG_DATA_HOME", "/nonexistent"};
  testing::ScopedVariable data_dirs{"XDG_DATA_DIRS", "/usr/share"};
  Child calculator({"/usr/bin/gnome-calculator"});
  Child editor({"/usr/bin/mousepad", "--disable-server"});
  ASSERT_GT(calculator.pid(), 0);
  ASSERT_GT(editor.pid(), 0);

  struct Case {
    const char* locale;
    const char* calculator;
    const char* editor;
  };
  const Case cases[] = {{"C.UTF-8", "Calculator", "Mousepad"},
                        {"zh_CN.UTF-8", "计算器", "Mousepad"}};
  for (const auto& c : cases) {
    // For the catalogue only: the applications keep the locale they started in.
    testing::ScopedVariable language{"LC_ALL", c.locale};
    std::optional<std::string> calculator_name, editor_name;
    ASSERT_TRUE(run_until(*app, [&] {
      const auto entries = computer::native::list_apps(*desktop).value();
      for (const auto& entry : entries) {
        if (entry.app_id == "/usr/bin/gnome-calculator") calculator_name = entry.name;
        if (entry.app_id == "/usr/bin/mousepad") editor_name = entry.name;
      }
      return calculator_name && editor_name;
    })) << c.locale;
    EXPECT_EQ(*calculator_name, c.calculator) << c.locale;
    EXPECT_EQ(*editor_name, c.editor) << c.locale;
  }
}

}  // namespace
}  // namespace corvane::platform::linux_desktop
