#include "corvane/delivery/in_app_browser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "assembled_program.hpp"
#include "file_commands_fixture.hpp"

namespace corvane::delivery::browser {
namespace {

struct InAppBrowser : delivery::fixture::FileCommands {
  InAppBrowser() : FileCommands(shell::assembled_program) {
    fakes.windows.set_primary_monitor(platform::Monitor{0, 0, 1000, 800, 1});
  }
  std::string open(const std::string& url, const std::string& label = "main") {
    return outcome("open_link", {{"url", url}}, label);
  }
  std::shared_ptr<platform::fake::FakeWebView> browser() const {
    return fakes.windows.fake("browser");
  }
  // What fitting to the 1000 × 800 monitor does.
  static std::vector<std::string> fitted() {
    return {"set_inner_size 860x672", "set_position 70,64", "show", "focus"};
  }
};

TEST_F(InAppBrowser, TheFirstLinkBuildsTheWindowFittedAndTitledWithTheHost) {
  EXPECT_EQ(open("HTTPS://Docs.Example.COM:443/Guide?q=1#top"), "null");
  const auto window = browser();
  ASSERT_TRUE(window);
  const auto config = window->config();
  EXPECT_EQ(config.url, "https://docs.example.com/Guide?q=1#top");
  EXPECT_EQ(config.title, "docs.example.com");
  EXPECT_EQ(config.width, 1100);
  EXPECT_EQ(config.height, 800);
  EXPECT_EQ(config.min_width, 480);
  EXPECT_EQ(config.min_height, 400);
  EXPECT_EQ(window->operations(), fitted());
  EXPECT_TRUE(window->visible());
}

TEST_F(InAppBrowser, OnlyWebAddressesAreOpened) {
  const std::vector<std::pair<std::string, std::string_view>> refused = {
      {"mailto:someone@example.com", scheme_refused},
      {"file:///etc/passwd", scheme_refused},
      {"javascript:alert(1)", scheme_refused},
      {"corvane://localhost/index.html", scheme_refused},
      {"ftp://example.com/a", scheme_refused},
      {"example.com", address_invalid},
      {"", address_invalid},
      {"https://", address_invalid},
  };
  for (const auto& [url, refusal] : refused) EXPECT_EQ(open(url), std::string(refusal)) << url;
  EXPECT_FALSE(browser());
  EXPECT_EQ(open("http://192.168.1.7:8080/"), "null");
  EXPECT_EQ(browser()->config().title, "192.168.1.7");
}

TEST_F(InAppBrowser, PagesInTheWindowStayOnTheWebAndAwayFromTheProgram) {
  ASSERT_EQ(open("https://example.com/"), "null");
  const auto navigation = browser()->handlers().navigation;
  ASSERT_TRUE(navigation);
  for (const std::string url :
       {"https://other.example/", "HTTP://example.com/b", "about:blank", "about:srcdoc",
        "data:text/html,x", "blob:https://example.com/0b1c"})
    EXPECT_TRUE(navigation(url)) << url;
  for (const std::string url :
       {"corvane://localhost/index.html", "corvane://localhost/", "file:///etc/passwd",
        "javascript:x", "mailto:a@example.com", "ftp://example.com/", "not an address"})
    EXPECT_FALSE(navigation(url)) << url;

  // A page of the web in that window reaches none of the program's commands.
  fakes.windows.fake("browser")->set_url("https://example.com/");
  EXPECT_EQ(
      outcome("open_link", {{"url", "https://x.example/"}}, "browser", "https://example.com/"),
      "Command open_link not allowed by ACL");
}

TEST_F(InAppBrowser, ALaterLinkReplacesThePageAndBringsTheWindowBack) {
  ASSERT_EQ(open("https://first.example/"), "null");
  browser()->set_minimized(true);
  EXPECT_EQ(open("https://Second.Example/x", "other"), "null");
  const auto window = browser();
  auto expected = fitted();
  for (const char* step : {"navigate https://second.example/x", "unminimize", "show", "focus"})
    expected.push_back(step);
  EXPECT_EQ(window->operations(), expected);
  EXPECT_FALSE(window->minimized());
  EXPECT_EQ(window->config().title, "first.example");

  for (const char* step : {"unminimize", "show", "focus"}) window->failures.set(step, "no");
  EXPECT_EQ(open("https://third.example/"), "null");
  window->failures.set("navigate", "the window is gone");
  EXPECT_EQ(open("https://fourth.example/"), "the window is gone");
}

TEST_F(InAppBrowser, AfterTheWindowIsClosedTheNextLinkBuildsAFreshOne) {
  ASSERT_EQ(open("https://first.example/"), "null");
  const auto first = browser();
  ASSERT_TRUE(first->destroy());
  EXPECT_EQ(open("https://second.example/"), "null");
  const auto second = browser();
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->config().title, "second.example");
  EXPECT_EQ(second->operations(), fitted());

  ASSERT_TRUE(second->destroy());
  fakes.windows.failures.set("create", "a window labelled browser already exists");
  EXPECT_EQ(open("https://third.example/"), "a window labelled browser already exists");
  EXPECT_EQ(outcome("open_link", nlohmann::json::object()),
            "invalid args `url` for command `open_link`: command open_link missing required key "
            "url");
}

}  // namespace
}  // namespace corvane::delivery::browser
