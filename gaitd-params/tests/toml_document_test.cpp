/*
 * Checks a TOML editor that keeps the file as text and works on byte spans of it, so that an edit
 * leaves the surrounding comments, blank lines and line endings as they were. Parsing turns the
 * text into a flat list of statements, headers and key lines alike, whose spans index into
 * `text()`. The edit tests parse a small text, make one change and check the resulting text,
 * mostly as a whole, so a stray blank line there is a failure. Spans describe the text at the
 * moment they were read, so they are read again after an edit. The last tests cover the free
 * functions that decode a written string and print values and keys.
 */
#include "gaitd_params/toml_document.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace gaitd_params::edit {
namespace {

// The expectation prints the parser's own message, so a bad fixture shows up as a parse error with
// its position and not only as a later mismatch.
TomlDocument parsed(std::string text) {
  auto document = TomlDocument::parse(std::move(text));
  EXPECT_TRUE(document) << (document ? "" : document.error().text);
  return std::move(document).value();
}

// The value span is half open, `begin` up to but not including `end`, in bytes of the whole
// document, so its length is the plain difference.
std::string value_text(const TomlDocument& document, const Statement& s) {
  return document.text().substr(s.value.begin, s.value.end - s.value.begin);
}

// Each case puts something misleading inside or after the value: a `#` or bracket within quotes, a
// comment within an array, a CR before the line feed. In the multi-line string an escaped quote
// followed by two more does not close it, and the final run of five quotes is two of content and
// three of delimiter.
TEST(TomlDocument, FindsTheWholeValueOfEveryKey) {
  struct Case {
    std::string line;
    std::string value;
  };
  const Case cases[] = {
      {"k = 1\n", "1"},
      {"k=0x1F# hex\n", "0x1F"},
      {"k = -1_000\r\n", "-1_000"},
      {"k = +inf\n", "+inf"},
      {"k = 1979-05-27 07:32:00Z # a date\n", "1979-05-27 07:32:00Z"},
      {"k = 1979-05-27\n", "1979-05-27"},
      {"k = \"a # b \\\" c\"  # comment\n", "\"a # b \\\" c\""},
      {"k = 'C:\\path # x'\n", "'C:\\path # x'"},
      {"k = \"\"\"\none \"\" two\\\"\"\" three\"\"\"\"\" # tail\n",
       "\"\"\"\none \"\" two\\\"\"\" three\"\"\"\"\""},
      {"k = '''\nraw ''x'' '''''\n", "'''\nraw ''x'' '''''"},
      {"k = [\n  1, # one ]\n  [2, 3],\n  \"]\",\n]  # tail\n",
       "[\n  1, # one ]\n  [2, 3],\n  \"]\",\n]"},
      {"k = { a = 1, b = { c = [1, 2] }, \"d.e\" = '}' }\n",
       "{ a = 1, b = { c = [1, 2] }, \"d.e\" = '}' }"},
      {"k = true\n", "true"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The extra line shows that scanning resumes at the right place: a value cut short or run too
    // far would spoil the second statement or the count of two.
    const TomlDocument document = parsed(c.line + "after = 2\n");
    ASSERT_EQ(document.statements().size(), 2u) << c.line;
    EXPECT_EQ(value_text(document, document.statements()[0]), c.value) << c.line;
    EXPECT_EQ(document.statements()[1].key.front().name, "after") << c.line;
    EXPECT_EQ(document.text(), c.line + "after = 2\n");
  }
}

TEST(TomlDocument, ReadsKeysAndOwners) {
  const TomlDocument document = parsed(
      "top = 1\n"
      "# about a\n"
      "# and more\n"
      "[ a . \"b.c\" ]  # header\n"
      "'lit' . x = 2\n"
      "\n"
      "# loose\n"
      "\n"
      "[[arr]]\n"
      "\"\\u00e9t\\u00E9\" = 3\n");
  const auto& s = document.statements();
  ASSERT_EQ(s.size(), 5u);
  // `owner` is the index of the header statement a key stands under, and -1 marks a key before the
  // first header. Here `'lit'.x` is statement 2 under header 1, and the last key is statement 4
  // under header 3.
  EXPECT_EQ(s[0].owner, -1);
  EXPECT_EQ(s[1].kind, Statement::Kind::table);
  ASSERT_EQ(s[1].key.size(), 2u);
  // The dot inside the quotes does not split the key, so `[ a . "b.c" ]` has two parts, not three.
  EXPECT_EQ(s[1].key[1].name, "b.c");
  // `attached` is the offset where the run of comment lines directly above a statement starts; 9
  // is the length of "# about a", the first of the two lines.
  EXPECT_EQ(document.text().substr(s[1].attached, 9), "# about a");
  EXPECT_EQ(s[2].owner, 1);
  ASSERT_EQ(s[2].key.size(), 2u);
  EXPECT_EQ(s[2].key[0].name, "lit");
  EXPECT_EQ(s[3].kind, Statement::Kind::table_array);
  EXPECT_EQ(s[3].attached, s[3].lines.begin) << "a blank line ends the comment run";
  EXPECT_EQ(s[4].owner, 3);
  // Both spellings of the escape, lower and upper case hex, decode to the same two UTF-8 bytes.
  EXPECT_EQ(s[4].key[0].name, "\xC3\xA9t\xC3\xA9");
}

// Covers unclosed strings, arrays and headers, a missing equals sign, a second value on the line
// and no value at all. The message has to carry a position, so only that part of its wording is
// fixed here.
TEST(TomlDocument, RefusesWhatItCannotFollow) {
  for (std::string text :
       {"k = \"open\n", "k = [1, 2\n", "[a\n", "k 1\n", "k = 1 2\n", "k = '''x\n", "k =\n"}) {
    auto document = TomlDocument::parse(text);
    ASSERT_FALSE(document) << text;
    EXPECT_NE(document.error().text.find(" at line "), std::string::npos) << document.error().text;
  }
}

TEST(TomlDocument, RefusesNestingPastTheDepthLimit) {
  const auto nested = [](std::size_t levels) {
    return "k = " + std::string(levels, '[') + std::string(levels, ']') + "\n";
  };
  // 128 levels is the last depth accepted, so the limit is inclusive.
  EXPECT_TRUE(TomlDocument::parse(nested(128)));
  // deeper than any stack holds when each level is one more call
  for (std::size_t levels : {129u, 200'000u}) {
    auto document = TomlDocument::parse(nested(levels));
    ASSERT_FALSE(document) << levels;
    // Four characters precede the first bracket, so the 129th stands at column 4 + 129 = 133. The
    // position is the same for 200,000 levels because parsing stops at the first bracket too many.
    EXPECT_EQ(document.error().text,
              "arrays and inline tables nested deeper than 128 levels at line 1 column 133");
  }
  std::string key = "a";
  // Starts from one part and adds 128, giving 129 parts in 1 + 128 * 2 = 257 characters; the error
  // points at column 258, just past the last part.
  for (int part = 1; part < 129; ++part) key += ".a";
  auto long_key = TomlDocument::parse(key + " = 1\n");
  ASSERT_FALSE(long_key);
  EXPECT_EQ(long_key.error().text, "a dotted key of more than 128 parts at line 1 column 258");
  std::string inline_tables = "k = ";
  // Each level adds five characters, so the 129th brace is at column 4 + 128 * 5 + 1 = 645. None
  // of the tables is closed, yet the depth is what gets reported, since the limit is met long
  // before the end of the text.
  for (int i = 0; i < 200'000; ++i) inline_tables += "{a = ";
  auto refused = TomlDocument::parse(inline_tables);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text,
            "arrays and inline tables nested deeper than 128 levels at line 1 column 645");
}

// A name counts as top level by its first key part. `inner` is absent because its line stands
// under `[header]`, and `skills` is an implicit table because only its child `list` has a header.
TEST(TomlDocument, TellsHowTheTopLevelHoldsAName) {
  const TomlDocument document = parsed(
      "plain = 1\n"
      "inline = { a = 1 }\n"
      "dotted.a = 1\n"
      "[header]\n"
      "inner.x = 1\n"
      "[implicit.sub]\n"
      "[[skills.list]]\n"
      "[[array]]\n");
  const std::pair<std::string_view, TopLevel> cases[] = {
      {"plain", TopLevel::value},
      {"inline", TopLevel::inline_table},
      {"dotted", TopLevel::dotted_table},
      {"header", TopLevel::header_table},
      {"implicit", TopLevel::implicit_table},
      {"skills", TopLevel::implicit_table},
      {"array", TopLevel::table_array},
      {"inner", TopLevel::absent},
      {"absent", TopLevel::absent},
  };
  for (const auto& [name, shape] : cases) EXPECT_EQ(document.top_level(name), shape) << name;
}

// A comment directly above the field goes with it, while one set off by a blank line stays. In an
// inline table one separator goes too, whether the field is first, in the middle or last. A header
// stays even when its last field leaves, and a missing field, a missing section or an `s` that is
// not a single table leaves the text unchanged.
TEST(TomlDocument, RemovesFields) {
  struct Case {
    std::string text;
    std::string section;
    std::string field;
    std::string expected;
  };
  const Case cases[] = {
      {"[s]\n# about a\na = 1\nb = 2\n", "s", "a", "[s]\nb = 2\n"},
      {"[s]\na = 1\n# about b\n# more\nb = [\n 1,\n]\n[t]\n", "s", "b", "[s]\na = 1\n[t]\n"},
      {"[s]\na = 1\n\n# loose\n\nb = 2", "s", "b", "[s]\na = 1\n\n# loose\n\n"},
      {"[s]\na = 1\n[t]\na = 2\n", "t", "a", "[s]\na = 1\n[t]\n"},
      {"[s]\na = 1\n", "s", "z", "[s]\na = 1\n"},
      {"[s]\na = 1\n", "q", "a", "[s]\na = 1\n"},
      {"s.a = 1\ns.b = 2\nt.a = 3\n", "s", "a", "s.b = 2\nt.a = 3\n"},
      {"s = { a = 1, b = 2, c = 3 }\n", "s", "a", "s = { b = 2, c = 3 }\n"},
      {"s = { a = 1, b = 2, c = 3 }\n", "s", "b", "s = { a = 1, c = 3 }\n"},
      {"s = { a = 1, b = 2, c = 3 }\n", "s", "c", "s = { a = 1, b = 2 }\n"},
      {"s = {a=1} # only\n", "s", "a", "s = {} # only\n"},
      {"s = 1\n", "s", "a", "s = 1\n"},
      {"[[s]]\na = 1\n", "s", "a", "[[s]]\na = 1\n"},
  };
  for (const Case& c : cases) {
    TomlDocument document = parsed(c.text);
    document.remove_field(c.section, c.field);
    EXPECT_EQ(document.text(), c.expected) << c.text;
  }
}

// A new field goes after the section's last own line, with that line's indentation and before any
// blank lines, comments or sub-table header that follow; below `[s.sub]` it would belong to the
// wrong table. Replacing a value on its own line drops the trailing comment but keeps the one
// above. A new `[s]` goes at the end after one blank line, or ahead of the first `[[s.list]]` and
// its comment. Line endings follow the file's, and a byte order mark stays in front.
TEST(TomlDocument, SetsFields) {
  struct Case {
    std::string text;
    std::string field;
    std::string expected;
  };
  // Every case sets s.<field> to 7.
  const Case cases[] = {
      {"", "a", "[s]\na = 7\n"},
      {"# only a comment\n", "a", "# only a comment\n\n[s]\na = 7\n"},
      {"[t]\nx = 1\n\n", "a", "[t]\nx = 1\n\n[s]\na = 7\n"},
      {"[s]\n", "a", "[s]\na = 7\n"},
      {"[s] # header\n\n[t]\n", "a", "[s] # header\na = 7\n\n[t]\n"},
      {"[s]\n  x = 1\n\n# next\n[t]\n", "a", "[s]\n  x = 1\n  a = 7\n\n# next\n[t]\n"},
      {"[s]\nx = 1", "a", "[s]\nx = 1\na = 7\n"},
      {"[s]\n# kept\na = [\n  1,\n] # gone\nb = 2\n", "a", "[s]\n# kept\na = 7\nb = 2\n"},
      {"[s]\na = 1\n[s.sub]\nc = 1\n", "b", "[s]\na = 1\nb = 7\n[s.sub]\nc = 1\n"},
      {"s.x = 1\nt.y = 2\n", "a", "s.x = 1\ns.a = 7\nt.y = 2\n"},
      {"s.a = 1 # old\n", "a", "s.a = 7\n"},
      {"s = { x = 1 }\n", "a", "s = { x = 1, a = 7 }\n"},
      {"s = { a = 1, x = 1 }\n", "a", "s = { a = 7, x = 1 }\n"},
      {"s = {}\n", "a", "s = { a = 7 }\n"},
      {"x = 1\n\n# first\n[[s.list]]\nn = 1\n[[s.list]]\nn = 2\n", "a",
       "x = 1\n\n[s]\na = 7\n\n# first\n[[s.list]]\nn = 1\n[[s.list]]\nn = 2\n"},
      {"s = 1\n", "a", "s = 1\n"},
      {"[[s]]\nn = 1\n", "a", "[[s]]\nn = 1\n"},
      {"[t]\r\nx = 1\r\n", "a", "[t]\r\nx = 1\r\n\r\n[s]\r\na = 7\r\n"},
      {"[s]\r\nx = 1\r\n", "a", "[s]\r\nx = 1\r\na = 7\r\n"},
      {"\xEF\xBB\xBF[s]\nx = 1\n", "x", "\xEF\xBB\xBF[s]\nx = 7\n"},
  };
  for (const Case& c : cases) {
    TomlDocument document = parsed(c.text);
    // The result is not looked at, because the cases `s = 1` and `[[s]]` are refused; here only
    // their unchanged text counts.
    document.set_field("s", c.field, records::Node::of_signed(7));
    EXPECT_EQ(document.text(), c.expected) << c.text;
  }
}

TEST(TomlDocument, RefusesAFieldItCannotSetAndChangesNothing) {
  const std::string not_a_table = "cannot set s.a: s is not a table in the file";
  // Used wherever `s.a` already has keys or entries of its own, whether through a dotted key, a
  // header, an array of tables or an inline table. Writing `a = 7` beside those would define the
  // name twice.
  const std::string a_table = "cannot set s.a: the file holds it as a table";
  const std::pair<std::string, std::string> cases[] = {
      {"s = 1\n", not_a_table},      {"[[s]]\nn = 1\n", not_a_table},
      {"[s]\na.b = 1\n", a_table},   {"s.a.b = 1\n", a_table},
      {"[s.a]\nb = 1\n", a_table},   {"[s]\nx = 1\n[s.a]\nb = 1\n", a_table},
      {"[[s.a]]\nb = 1\n", a_table}, {"s = { a.b = 1 }\n", a_table},
  };
  for (const auto& [text, refusal] : cases) {
    TomlDocument document = parsed(text);
    auto set = document.set_field("s", "a", records::Node::of_signed(7));
    ASSERT_FALSE(set) << text;
    EXPECT_EQ(set.error().text, refusal) << text;
    EXPECT_EQ(document.text(), text);
  }
}

// The three entries differ on purpose: the first has an attached comment and a sub-table, the
// second is followed by a comment that belongs to nobody, and the third has no name and runs
// straight into `[control]`. The tests below rely on this order and these exact blank lines.
const std::string SKILLS =
    "[policy]\n"
    "walk = \"/w.onnx\"\n"
    "\n"
    "# First in priority.\n"
    "[[policy.skill]]\n"
    "name = \"hop\"\n"
    "duration = 1.5\n"
    "[policy.skill.params]\n"
    "gain_ratio = 0.5\n"
    "\n"
    "[[policy.skill]]\n"
    "name = '''spin'''\n"
    "duration = 2.0\n"
    "\n"
    "# loose comment\n"
    "\n"
    "[[policy.skill]]\n"
    "duration = 1.0\n"
    "[control]\n"
    "hz = 60\n";

// A block starts at the attached comment and takes in the entry's sub-tables and the blank lines
// after it. It ends before a loose comment, as block 1 shows, or before the next unrelated header.
TEST(TomlDocument, ListsTableArrayEntriesWithTheirSubTables) {
  const TomlDocument document = parsed(SKILLS);
  const auto entries = document.table_array_entries({"policy", "skill"});
  ASSERT_EQ(entries.size(), 3u);
  auto block = [&](std::size_t i) {
    const Span span = entries[i].block;
    return document.text().substr(span.begin, span.end - span.begin);
  };
  EXPECT_EQ(block(0),
            "# First in priority.\n[[policy.skill]]\nname = \"hop\"\nduration = 1.5\n"
            "[policy.skill.params]\ngain_ratio = 0.5\n\n");
  EXPECT_EQ(block(1), "[[policy.skill]]\nname = '''spin'''\nduration = 2.0\n\n");
  EXPECT_EQ(block(2), "[[policy.skill]]\nduration = 1.0\n");
  EXPECT_EQ(document.string_in_table(entries[0].header, "name"), "hop");
  EXPECT_EQ(document.string_in_table(entries[1].header, "name"), "spin");
  EXPECT_EQ(document.string_in_table(entries[2].header, "name"), std::nullopt);
  // A key that exists but holds a number gives the same empty answer as a missing key.
  EXPECT_EQ(document.string_in_table(entries[0].header, "duration"), std::nullopt);
  // Only `[[...]]` headers make entries: a plain table, or an array written as a value, yields
  // none.
  EXPECT_TRUE(document.table_array_entries({"policy"}).empty());
  EXPECT_TRUE(parsed("[policy]\nskill = []\n").table_array_entries({"policy", "skill"}).empty());
}

TEST(TomlDocument, RemovesAndReplacesTableArrayEntries) {
  TomlDocument removed = parsed(SKILLS);
  removed.replace(removed.table_array_entries({"policy", "skill"})[0].block, "");
  EXPECT_EQ(removed.text().find("hop"), std::string::npos);
  EXPECT_EQ(removed.text().find("gain_ratio"), std::string::npos);
  // The blank line before the removed comment remains and the one that ended the block is gone, so
  // a single blank line still separates `walk` from the next entry.
  EXPECT_NE(removed.text().find("\n\n[[policy.skill]]\nname = '''spin'''"), std::string::npos);
  EXPECT_EQ(removed.table_array_entries({"policy", "skill"}).size(), 2u);

  TomlDocument replaced = parsed(SKILLS);
  const auto spin = replaced.table_array_entries({"policy", "skill"})[1];
  replaced.replace({spin.block.begin, spin.content_end}, "[[policy.skill]]\nname = \"roll\"\n");
  // Listed afresh, since the replacement has another length and the old offsets no longer fit. The
  // count stays three because one entry took the place of one.
  const auto entries = replaced.table_array_entries({"policy", "skill"});
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(replaced.string_in_table(entries[1].header, "name"), "roll");
  EXPECT_EQ(replaced.text().find("spin"), std::string::npos);
  EXPECT_NE(replaced.text().find("# loose comment"), std::string::npos);
}

// The input is the value as written, quotes included. Multi-line strings lose a line break right
// after the opening quotes, LF or CRLF, and a backslash at a line's end swallows the break and the
// indentation after it. Literal strings keep their backslashes. An empty string is a value,
// whereas a number or an array gives none.
TEST(TomlDocument, DecodesStringValues) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"\"a\\tb\\u00e9\\\"\"", "a\tb\xC3\xA9\""},
      {"'C:\\x'", "C:\\x"},
      {"\"\"\"\nline\\\n    more\"\"\"\"", "linemore\""},
      {"\"\"\"\r\nx\"\"\"", "x"},
      {"'''\nraw \\n'''", "raw \\n"},
      {"\"\"", ""},
      {"12", std::nullopt},
      {"[\"a\"]", std::nullopt},
  };
  for (const auto& [written, expected] : cases)
    EXPECT_EQ(string_value(written), expected) << written;
}

TEST(TomlDocument, WritesValuesAndKeys) {
  const std::pair<records::Node, std::string> values[] = {
      {records::Node::of_bool(true), "true"},
      {records::Node::of_signed(-5), "-5"},
      {records::Node::of_float(0.949999988079071), "0.949999988079071"},
      {records::Node::of_float(50), "50.0"},
      {records::Node::of_float(-0.0), "-0.0"},
      {records::Node::of_float(1e20), "100000000000000000000.0"},
      {records::Node::of_float(1.5e-7), "0.00000015"},
      {records::Node::of_string("a\"b\\c\nd\x01"), "\"a\\\"b\\\\c\\nd\\u0001\""},
      {records::Node::of_array({records::Node::of_signed(4), records::Node::of_signed(5)}),
       "[4, 5]"},
  };
  for (const auto& [node, text] : values) EXPECT_EQ(toml_value_text(node), text);
  EXPECT_EQ(toml_key_text("hz"), "hz");
}

// The limit counts the point and the closing `.0`. The double nearest 1e27 has 28 digits and so
// takes exactly 30 characters; the one nearest 1e29 lies just below it with 29 digits, takes 31
// and switches form.
TEST(TomlDocument, WritesAnExponentOnlyPastThirtyCharacters) {
  const std::pair<double, std::string> cases[] = {
      {1e27, "1000000000000000013287555072.0"},  // 30 characters
      {1e29, "1.0e29"},                          // 31 in the fixed form
      {1e200, "1.0e200"},
      {-2.5e300, "-2.5e300"},
      {1.5e-27, "0.0000000000000000000000000015"},
      {1.5e-30, "1.5e-30"},
  };
  for (const auto& [value, text] : cases) {
    const auto node = records::Node::of_float(value);
    EXPECT_EQ(toml_value_text(node), text) << value;
    // the default text's rule: never an exponent
    const std::string fixed = toml_value_text(node, FloatForm::fixed);
    EXPECT_EQ(fixed.find('e'), std::string::npos) << fixed;
    // Ties the two forms together: the default text equals the fixed one exactly when the fixed
    // one fits in 30 characters.
    EXPECT_EQ(fixed.size() <= 30, fixed == text) << fixed;
  }
}

}  // namespace
}  // namespace gaitd_params::edit
