/*
 * Tests the gate that decides which window may manage updates: the label must be "main" and the
 * page must be on the program's own scheme and host. Fake windows supply the label and address,
 * and a fault injected into the address lookup shows which of the two is judged first.
 */
#include "corvane/update/page_check.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "corvane/platform/fake/windows.hpp"

namespace corvane::update {
namespace {

TEST(UpdatePageCheck, AdmitsOnlyTheMainWindowOnTheProgramsOwnAddress) {
  struct Case {
    std::string label, url;
    std::optional<std::string> refusal;
  };
  // Path, query and fragment are free, but the label is compared with its letter case, and a port
  // or a user part is enough to refuse an otherwise matching address.
  const std::vector<Case> cases = {
      {"main", "corvane://localhost/index.html", {}},
      {"main", "corvane://localhost/", {}},
      {"main", "corvane://localhost/settings?tab=1#top", {}},
      {"browser", "corvane://localhost/index.html", page_not_allowed},
      {"Main", "corvane://localhost/index.html", page_not_allowed},
      {"main", "corvane://localhost:8080/index.html", page_not_allowed},
      {"main", "corvane://user@localhost/index.html", page_not_allowed},
      {"main", "corvane://:secret@localhost/index.html", page_not_allowed},
      {"main", "corvane://example.test/index.html", page_not_allowed},
      {"main", "https://localhost/index.html", page_not_allowed},
      // Where another platform's web view serves the front end; not here.
      {"main", "http://corvane.localhost/index.html", page_not_allowed},
      {"main", "https://corvane.localhost/index.html", page_not_allowed},
      {"main", "about:blank", page_not_allowed},
      {"main", "not an address", page_not_allowed},
  };
  platform::fake::FakeWindows windows;
  for (const auto& c : cases) {
    const auto window = windows.open({.label = c.label, .url = c.url});
    const auto outcome = page_scheme_allowed(*window);
    if (c.refusal) {
      ASSERT_FALSE(outcome.has_value()) << c.label << " " << c.url;
      EXPECT_EQ(outcome.error().text, *c.refusal) << c.label << " " << c.url;
    } else {
      // The streamed text is evaluated only when the expectation fails, so `error()` is not read
      // from a successful outcome.
      EXPECT_TRUE(outcome.has_value()) << c.label << " " << c.url << ": " << outcome.error().text;
    }
  }
}

TEST(UpdatePageCheck, AnUnreadableAddressIsReportedBeforeTheWindowsLabel) {
  platform::fake::FakeWindows windows;
  for (const char* label : {"main", "browser"}) {
    const auto window = windows.open({.label = label, .url = "corvane://localhost/index.html"});
    // The "browser" window would be refused for its label anyway; getting the address message
    // instead proves that the address is read first.
    window->failures.set("current_url", "gone");
    const auto outcome = page_scheme_allowed(*window);
    ASSERT_FALSE(outcome.has_value()) << label;
    EXPECT_EQ(outcome.error().text, "无法确认页面来源") << label;
  }
}

}  // namespace
}  // namespace corvane::update
