#include <gtest/gtest.h>
#include <terminal/diff.hpp>

namespace {

using namespace terminal;

TEST(Diff, SendsOnlyTheCellsThatChanged) {
  Buffer before({0, 0, 10, 3});
  Buffer after = before;
  EXPECT_EQ(diff(before, after), "");

  after.set_string(2, 1, "ab", {}, 10);
  after.set_string(9, 2, "z", Style().set_bold().foreground(colors::red), 10);
  // One cursor move per run of changed cells; the pen only where it changes.
  EXPECT_EQ(diff(before, after), "\x1b[2;3H\x1b[0mab\x1b[3;10H\x1b[0;1;31mz\x1b[0m");
  EXPECT_EQ(diff(after, after), "");
}

TEST(Diff, WritesEveryColourKind) {
  Buffer before({0, 0, 4, 1});
  Buffer after = before;
  Cell* half = after.cell(0, 0);
  half->symbol = "▀";
  half->fg = Color::rgb(1, 2, 3);
  half->bg = Color::rgb(4, 5, 6);
  after.cell(1, 0)->bg = Color::indexed(196);
  after.cell(2, 0)->fg = colors::light_cyan;
  after.cell(2, 0)->dim = true;
  EXPECT_EQ(diff(before, after),
            "\x1b[1;1H\x1b[0;38;2;1;2;3;48;2;4;5;6m▀\x1b[0;48;5;196m \x1b[0;2;96m \x1b[0m");
}

TEST(Diff, AWideCharacterReplacedByNarrowOnesRedrawsBothColumns) {
  Buffer before({0, 0, 4, 1});
  before.set_string(0, 0, "宽x", {}, 4);
  Buffer after({0, 0, 4, 1});
  after.set_string(0, 0, "a", {}, 4);
  // The second column held no symbol of its own, but showed half of the old one.
  EXPECT_EQ(diff(before, after), "\x1b[1;1H\x1b[0ma  \x1b[0m");
  // And the wide one is sent once, its continuation cell skipped.
  EXPECT_EQ(diff(after, before), "\x1b[1;1H\x1b[0m宽x\x1b[0m");
}

}  // namespace
