#include <gtest/gtest.h>
#include <terminal/layout.hpp>
#include <terminal/widgets.hpp>

namespace {

using namespace terminal;

std::string rows_of(const Buffer& buffer) {
  std::string out;
  for (std::uint16_t y = buffer.area().y; y < buffer.area().bottom(); ++y)
    out += buffer.row_text(y) + "\n";
  return out;
}

TEST(TextWidth, CountsColumnsNotBytes) {
  struct Case {
    std::string text;
    std::size_t width;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"±11.5°", 6},
      {"—", 1},
      {"宽字符", 6},
      {"e\u0301", 1},
      {"▀▄█", 3},
      {"a\tb", 2},
      {"\xff", 1},
      {"한글", 4},
      // Emoji that terminals draw two columns wide, old and new.
      {"✅", 2},
      {"🚀", 2},
      {"⚡ok", 4},
      {"❌", 2},
      {"🩺", 2},
      {"🫠", 2},
      // Marks drawn over the character before, in scripts beyond Latin.
      {"a\u0308", 1},
      {"क्ष", 2},
      {"\u0915\u0941", 1},
      {"ན\u0F7A", 1},
      // Joiners and other format characters take no column.
      {"a\u200Db", 2},
      {"\u2060\uFEFF", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(text_width(c.text), c.width) << c.text;
}

TEST(TextWidth, WideEmojiKeepTheTextAfterThemInItsColumn) {
  Buffer buffer(Rect{0, 0, 8, 1});
  Paragraph({Line("✅🚀|")}).render(buffer.area(), buffer);
  EXPECT_EQ(buffer.cell(4, 0)->symbol, "|");
  EXPECT_EQ(buffer.cell(1, 0)->symbol, "");
}

TEST(Layout, LengthsMinimumsAndPercentagesShareTheArea) {
  struct Case {
    std::uint16_t total;
    std::vector<Constraint> constraints;
    std::vector<std::uint16_t> sizes;
  };
  using C = Constraint;
  const Case cases[] = {
      // The rest goes to the minimum.
      {40, {C::length(8), C::length(0), C::length(10), C::min(3)}, {8, 0, 10, 22}},
      {12, {C::length(8), C::min(3)}, {8, 4}},
      // Too small: the last lengths give way first, the minimum keeps its rows.
      {10, {C::length(8), C::length(6), C::min(3)}, {7, 0, 3}},
      {2, {C::length(8), C::min(3)}, {0, 2}},
      {100, {C::percentage(30), C::percentage(70)}, {30, 70}},
      {101, {C::percentage(50), C::percentage(50)}, {50, 51}},
      {120, {C::min(84), C::length(36)}, {84, 36}},
      {10, {C::min(2), C::min(2)}, {5, 5}},
      {11, {C::min(2), C::min(2)}, {6, 5}},
  };
  for (const Case& c : cases) EXPECT_EQ(solve(c.total, c.constraints), c.sizes) << c.total;
  EXPECT_EQ(solve(20, std::vector{C::length(5), C::min(3)}, 2),
            (std::vector<std::uint16_t>{5, 13}));

  auto parts = split({2, 3, 10, 20}, Direction::vertical, std::vector{C::length(4), C::min(1)});
  EXPECT_EQ(parts, (std::vector<Rect>{{2, 3, 10, 4}, {2, 7, 10, 16}}));
  parts = split({2, 3, 10, 20}, Direction::horizontal, std::vector{C::length(4), C::min(1)});
  EXPECT_EQ(parts, (std::vector<Rect>{{2, 3, 4, 20}, {6, 3, 6, 20}}));
}

TEST(Block, DrawsAllBordersAndEveryTitleInItsCorner) {
  Buffer buffer({0, 0, 30, 4});
  Block block;
  block.title(Line(" joints "))
      .title(Line(" more "))
      .title(Line(" right "), Title::Position::top, Alignment::right)
      .title(Line(" d hides "), Title::Position::bottom, Alignment::right)
      .title(Line(" mid "), Title::Position::bottom, Alignment::center);
  block.render(buffer.area(), buffer);
  Paragraph({Line("inside"), Line("a line too long to fit in the block")})
      .render(Block::inner(buffer.area()), buffer);
  EXPECT_EQ(rows_of(buffer),
            "┌ joints   more ────── right ┐\n"
            "│inside                      │\n"
            "│a line too long to fit in th│\n"
            "└─────────── mid ─── d hides ┘\n");
}

TEST(Block, TitlesNeverOverwriteTheCorners) {
  Buffer buffer({0, 0, 8, 2});
  Block().title(Line(" a very long title ")).render(buffer.area(), buffer);
  EXPECT_EQ(rows_of(buffer), "┌ a ver┐\n└──────┘\n");
}

TEST(Paragraph, AlignsLinesAndKeepsStylesPerSpan) {
  Buffer buffer({0, 0, 10, 2});
  Line right(std::vector<Span>{Span("ab", Style().set_bold()),
                               Span("c", Style().foreground(colors::cyan))});
  right.aligned(Alignment::right);
  Paragraph({Line("x"), right}, Style().set_dim()).render(buffer.area(), buffer);
  EXPECT_EQ(rows_of(buffer), "x         \n       abc\n");
  EXPECT_TRUE(buffer.cell(7, 1)->bold);
  EXPECT_TRUE(buffer.cell(7, 1)->dim);
  EXPECT_EQ(buffer.cell(9, 1)->fg, colors::cyan);
  EXPECT_FALSE(buffer.cell(9, 1)->bold);
}

TEST(Table, ShowsTheHeaderAndTheRowsFromTheOffset) {
  Buffer buffer({0, 0, 20, 3});
  Table table;
  table.header = {Line("joint"), Line("value")};
  table.header_style = Style().set_bold();
  table.widths = {Constraint::length(6), Constraint::min(4)};
  for (int i = 0; i < 5; ++i)
    table.rows.push_back({Line("j" + std::to_string(i)), Line(std::to_string(i * 10))});
  EXPECT_EQ(Table::visible_rows(buffer.area()), 2);
  table.render(buffer.area(), buffer, 3);
  EXPECT_EQ(rows_of(buffer),
            "joint  value        \n"
            "j3     30           \n"
            "j4     40           \n");
  EXPECT_TRUE(buffer.cell(0, 0)->bold);
  EXPECT_FALSE(buffer.cell(0, 1)->bold);
}

TEST(Sparkline, DrawsTheNewestSampleAtTheRightEdge) {
  Buffer buffer({0, 0, 6, 2});
  Sparkline{{16, 8, 4, 1, 0}, 16, Style().foreground(colors::cyan)}.render(buffer.area(), buffer);
  // Two rows are 16 eighths: 16 fills both, 8 the lower row, 4 half of it.
  EXPECT_EQ(rows_of(buffer), "     █\n  ▁▄██\n");
  EXPECT_EQ(buffer.cell(5, 0)->fg, colors::cyan);
  // Samples above the maximum are drawn at full height.
  Buffer clipped({0, 0, 2, 1});
  Sparkline{{100, 50}, 50, {}}.render(clipped.area(), clipped);
  EXPECT_EQ(rows_of(clipped), "██\n");
}

TEST(Buffer, WideCharactersTakeTwoCellsAndAreLeftOutWhenCutInHalf) {
  Buffer buffer({0, 0, 5, 1});
  EXPECT_EQ(buffer.set_string(0, 0, "a宽宽", {}, 4), 3);
  EXPECT_EQ(buffer.row_text(0), "a宽  ");
  EXPECT_EQ(buffer.cell(2, 0)->symbol, "");
  // Outside the buffer nothing is written, on any side.
  EXPECT_EQ(buffer.set_string(7, 0, "x", {}, 3), 7);
  EXPECT_EQ(buffer.cell(7, 0), nullptr);
  Buffer inset({4, 2, 3, 1});
  EXPECT_EQ(inset.set_string(1, 2, "abc", {}, 10), 1);
  EXPECT_EQ(inset.set_string(4, 1, "abc", {}, 10), 4);
  EXPECT_EQ(inset.row_text(2), "   ");
}

}  // namespace
