/*
 * Checks which addresses count as the local front end, and that only the window labelled "main"
 * can pass as its main window, using fake windows in place of real ones.
 */
#include "corvane/platform/origin.hpp"

#include <gtest/gtest.h>

#include "corvane/platform/fake/windows.hpp"

namespace corvane::platform {
namespace {

TEST(OwnFrontEnd, IsTheLocalOriginWrittenPlainly) {
  // The scheme may be in capitals, but a port, a user name or a password is enough to refuse the
  // address, even with the right host.
  const std::pair<const char*, bool> cases[] = {
      {"corvane://localhost/index.html", true},
      {"corvane://localhost", true},
      {"CORVANE://localhost/a?b#c", true},
      {"corvane://localhost:8080/index.html", false},
      {"corvane://user@localhost/index.html", false},
      {"corvane://:secret@localhost/index.html", false},
      {"corvane://localhost.example/index.html", false},
      {"https://localhost/index.html", false},
      {"https://corvane.localhost/index.html", false},
      {"about:blank", false},
      {"", false},
  };
  // The verdict on the address asked last is kept: each is asked twice in a
  // row, and the whole table twice.
  for (int round = 0; round < 2; ++round)
    for (const auto& [address, own] : cases)
      for (int again = 0; again < 2; ++again)
        EXPECT_EQ(is_own_front_end(address), own) << address;
}

TEST(OwnFrontEnd, InTheMainWindowOnly) {
  fake::FakeWindows windows;
  const auto open = [&](const char* label) {
    WindowConfig config;
    config.label = label;
    config.url = std::string(local_origin) + "/index.html";
    return windows.open(std::move(config));
  };
  const auto main = open("main");
  EXPECT_TRUE(is_main_front_end(*main));
  EXPECT_FALSE(is_main_front_end(*open("browser")));
  // Labels are compared exactly, so a different case is a different window.
  EXPECT_FALSE(is_main_front_end(*open("Main")));
  // The window that just passed is refused once its address cannot be read.
  main->failures.set("current_url", "gone");
  EXPECT_FALSE(is_main_front_end(*main));
}

}  // namespace
}  // namespace corvane::platform
