#include "corvane/fabrisk/main_page.hpp"

#include <gtest/gtest.h>

#include "corvane/platform/fake/windows.hpp"
#include "corvane/platform/origin.hpp"

namespace corvane::fabrisk {
namespace {

TEST(WorkbenchMainPage, OnlyTheMainWindowOnThePlainLocalOriginGoesOn) {
  struct Case {
    std::string label, url;
    std::optional<std::string> refusal;
  };
  const std::string local(platform::local_origin);
  const std::vector<Case> cases = {
      {"main", local + "/index.html", std::nullopt},
      {"main", local + "/static/pdf-viewer.html?x=1", std::nullopt},
      {"browser", local + "/index.html", not_main_page},
      {"Main", local + "/index.html", not_main_page},
      {"main", "https://localhost/index.html", not_main_page},
      {"main", "http://localhost/index.html", not_main_page},
      {"main", local + ":8080/index.html", not_main_page},
      {"main", "about:blank", not_main_page},
  };
  platform::fake::FakeWindows windows;
  for (const auto& c : cases) {
    platform::WindowConfig config;
    config.label = c.label;
    config.url = c.url;
    auto window = windows.open(config);
    EXPECT_EQ(require_main_page(*window), c.refusal) << c.label << " " << c.url;
    (void)window->destroy();
  }
  platform::WindowConfig config;
  config.label = "main";
  config.url = local + "/index.html";
  auto window = windows.open(config);
  window->failures.set("current_url", "gone");
  EXPECT_EQ(require_main_page(*window), std::optional<std::string>(page_unknown));
}

}  // namespace
}  // namespace corvane::fabrisk
