// Indexing TOML text into statements, value extents and comment runs. The
// typed reader has already accepted the text, so this follows the grammar far
// enough to find where things are; what it cannot follow it refuses.
#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "document/toml_document_index.hpp"
#include "gaitd_params/toml_document.hpp"
#include "zorl/utf8.hpp"

namespace gaitd_params::edit {
namespace {

// Thrown by the indexer's two fail helpers and caught in index_statements and nesting_fault. `at`
// is a byte offset into the text, which located turns into a line and column.
struct Fault {
  std::size_t at;
  std::string message;
  bool nesting = false;  // past a bound of key parts or nested values
};

constexpr std::size_t MAX_KEY_PARTS = 128;
constexpr int MAX_VALUE_DEPTH = 128;

bool is_bare_key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Reads big-endian hex and gives nullopt at the first other character. unescape passes at most
// eight digits, so the 32-bit sum cannot overflow: "1F" gives 1 * 16 + 15 = 31.
std::optional<std::uint32_t> hex_value(std::string_view digits) {
  std::uint32_t cp = 0;
  for (char c : digits) {
    int digit;
    if (is_digit(c)) {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    cp = cp * 16 + static_cast<std::uint32_t>(digit);
  }
  return cp;
}

// The characters of a basic string's body (between its delimiters). In a
// multi-line body a backslash at the end of a line drops the line break and
// the white space after it.
std::optional<std::string> unescape(std::string_view body, bool multi_line) {
  std::string out;
  for (std::size_t i = 0; i < body.size();) {
    const char c = body[i++];
    if (c != '\\') {
      out += c;
      continue;
    }
    // A backslash as the last character has nothing to escape.
    if (i == body.size()) return std::nullopt;
    const char e = body[i++];
    std::size_t hex = 0;
    switch (e) {
      case 'b':
        out += '\b';
        break;
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'f':
        out += '\f';
        break;
      case 'r':
        out += '\r';
        break;
      case 'e':
        out += '\x1B';
        break;
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case 'x':
        hex = 2;
        break;
      case 'u':
        hex = 4;
        break;
      case 'U':
        hex = 8;
        break;
      default: {
        // `i` is already past `e`, so the search starts at i - 1 to count `e` itself as the
        // possible blank or line break. Anything but blanks before the line break makes this an
        // unknown escape.
        const std::size_t rest = body.find_first_not_of(" \t", i - 1);
        if (!multi_line || rest == std::string_view::npos ||
            (body[rest] != '\n' && body[rest] != '\r'))
          return std::nullopt;
        // Blank lines that follow are dropped too: in "a\", line break, empty line, "  b", the
        // next character taken is `b`. With nothing but white space left, the body ends here.
        i = body.find_first_not_of(" \t\r\n", rest);
        if (i == std::string_view::npos) i = body.size();
      }
    }
    if (hex > 0) {
      auto cp = i + hex <= body.size() ? hex_value(body.substr(i, hex)) : std::nullopt;
      if (!cp) return std::nullopt;
      zorl::append_utf8(out, *cp);
      i += hex;
    }
  }
  return out;
}

// A cursor `i_` moves forward through the text, and each reader starts at it and leaves it just
// past what it read. Failure at any depth throws a Fault. An object serves for one run(), which
// moves the statements out, and it holds a view, so the text must outlive it.
class Indexer {
 public:
  explicit Indexer(std::string_view text) : s_(text) {}

  // Each round consumes a blank line, a comment line or one whole statement, which may span
  // several lines when its value does.
  std::vector<Statement> run() {
    constexpr std::size_t none = std::string_view::npos;
    std::size_t comments = none;  // start of the comment run just above
    // Index in out_ of the latest header, or -1 before the first one. Key-value statements take it
    // as their owner; headers themselves get -1.
    int header = -1;
    if (starts("\xEF\xBB\xBF")) i_ = 3;  // a byte-order mark stays where it is
    while (i_ < s_.size()) {
      const std::size_t line_start = i_;
      skip_blanks();
      if (at_line_end()) {
        skip_line_end();
        // A blank line cuts the run, so a comment above a gap is not attached to the statement
        // below. With a comment line at bytes 0 to 4 and a key at 5, `attached` is 0; with an
        // empty line between them it equals the key's own line start.
        comments = none;
        continue;
      }
      if (peek() == '#') {
        skip_comment();
        skip_line_end();
        if (comments == none) comments = line_start;
        continue;
      }
      Statement statement = peek() == '[' ? header_statement() : key_value();
      statement.owner = statement.kind == Statement::Kind::key_value ? header : -1;
      statement.lines = {line_start, i_};
      statement.attached = comments == none ? line_start : comments;
      comments = none;
      // Must come before the push_back: the size now is the index this header is about to get.
      if (statement.kind != Statement::Kind::key_value) header = static_cast<int>(out_.size());
      out_.push_back(std::move(statement));
    }
    return std::move(out_);
  }

 private:
  // Past the end this gives '\0', which matches no delimiter, so look-ahead needs no bounds check
  // of its own.
  char peek(std::size_t ahead = 0) const { return i_ + ahead < s_.size() ? s_[i_ + ahead] : '\0'; }
  bool starts(std::string_view what) const { return s_.substr(i_, what.size()) == what; }
  [[noreturn]] void fail(std::string message) const { throw Fault{i_, std::move(message)}; }
  [[noreturn]] void fail_nesting(std::string message) const {
    throw Fault{i_, std::move(message), true};
  }

  // The end of the text counts as a line end, so a last line without a break is accepted. A lone
  // '\r' does not count.
  bool at_line_end() const { return i_ == s_.size() || peek() == '\n' || starts("\r\n"); }
  void skip_blanks() {
    while (peek() == ' ' || peek() == '\t') ++i_;
  }
  void skip_comment() {
    if (peek() != '#') return;
    while (!at_line_end()) ++i_;
  }
  // Does nothing at the end of the text. Other leftovers are a fault, which is how `a = 1 b` is
  // refused.
  void skip_line_end() {
    if (peek() == '\n') {
      ++i_;
    } else if (starts("\r\n")) {
      i_ += 2;
    } else if (i_ != s_.size()) {
      fail("expected the end of the line");
    }
  }
  // White space, line ends and comments, as arrays allow between values.
  void skip_trivia() {
    for (;;) {
      skip_blanks();
      skip_comment();
      // The end of the text needs its own test: at_line_end is true there but skip_line_end would
      // not advance, so the loop would never finish.
      if (i_ == s_.size() || !at_line_end()) return;
      skip_line_end();
    }
  }
  void expect(char c, std::string_view what) {
    if (peek() != c) fail(fmt::format("expected {}", what));
    ++i_;
  }

  // Brackets of a `[[name]]` header must touch, as no blanks are skipped between the two at either
  // end; blanks around the key inside are fine.
  Statement header_statement() {
    Statement statement;
    ++i_;
    statement.kind = Statement::Kind::table;
    if (peek() == '[') {
      ++i_;
      statement.kind = Statement::Kind::table_array;
    }
    statement.key = key();
    expect(']', "`]`");
    if (statement.kind == Statement::Kind::table_array) expect(']', "`]]`");
    skip_blanks();
    skip_comment();
    skip_line_end();
    return statement;
  }

  Statement key_value() {
    Statement statement;
    statement.key = key();
    expect('=', "`=` after the key");
    skip_blanks();
    // Looked at before value() moves the cursor off the brace.
    statement.inline_table = peek() == '{';
    // Filled for an inline table at the top of the value; tables nested further in are read with a
    // null list and leave no members here.
    statement.value = value(&statement.members);
    skip_blanks();
    skip_comment();
    // Taken after any trailing comment and before the line break, so it marks where the line's
    // content ends.
    statement.line_rest = i_;
    skip_line_end();
    return statement;
  }

  // Reads parts until one is not followed by a dot, and skips the blanks after it: `a . "b c" = 1`
  // gives the names `a` and `b c` and leaves the cursor on `=`.
  std::vector<KeyPart> key() {
    std::vector<KeyPart> parts;
    for (;;) {
      skip_blanks();
      const std::size_t begin = i_;
      KeyPart part;
      if (peek() == '"') {
        part.name = basic_string();
      } else if (peek() == '\'') {
        part.name = literal_string();
      } else {
        while (is_bare_key_char(peek())) ++i_;
        if (i_ == begin) fail("expected a key");
        part.name = std::string(s_.substr(begin, i_ - begin));
      }
      // The span covers the part as written, quotes included, while `name` holds it decoded.
      part.text = {begin, i_};
      parts.push_back(std::move(part));
      // Checked after the push, so 128 parts pass and the 129th faults.
      if (parts.size() > MAX_KEY_PARTS) fail_nesting("a dotted key of more than 128 parts");
      skip_blanks();
      if (peek() != '.') return parts;
      ++i_;
    }
  }

  // A one-line "..." string, decoded.
  std::string basic_string() {
    const std::size_t begin = ++i_;
    while (peek() != '"') {
      if (at_line_end()) fail("unterminated string");
      i_ += peek() == '\\' ? 2 : 1;
    }
    // The closing quote stays out of the decoded body, and the post-increment steps the cursor
    // over it.
    auto decoded = unescape(s_.substr(begin, i_++ - begin), false);
    if (!decoded) fail("unknown escape in a string");
    return std::move(*decoded);
  }

  std::string literal_string() {
    const std::size_t begin = ++i_;
    while (peek() != '\'') {
      if (at_line_end()) fail("unterminated string");
      ++i_;
    }
    return std::string(s_.substr(begin, i_++ - begin));
  }

  // After the opening delimiter of a multi-line string: up to and past the
  // closing one, which may follow one or two quotes of the content.
  void multi_line_string_rest(char quote, bool escapes) {
    const std::string closing(3, quote);
    for (;;) {
      // Tested with >= because skipping an escape moves two bytes and can land one past the end.
      if (i_ >= s_.size()) fail("unterminated multi-line string");
      if (escapes && peek() == '\\') {
        i_ += 2;
      } else if (starts(closing)) {
        // Takes up to five quotes: in `x"""""` the first two belong to the content and the last
        // three close the string. A sixth is left for the caller, which finds it where a separator
        // or line end belongs.
        std::size_t run = 3;
        while (run < 5 && peek(run) == quote) ++run;
        i_ += run;
        return;
      } else {
        ++i_;
      }
    }
  }

  // A date followed by a space and a time is one value.
  bool date_continues() const {
    // Two digits and a colon must follow the space, as in `1979-05-27 07:32:00`; otherwise the
    // space ends the value.
    return peek() == ' ' && is_digit(peek(1)) && is_digit(peek(2)) && peek(3) == ':';
  }

  // Returns the extent of the value as written, delimiters included. `members` matters to inline
  // tables alone and may be null.
  Span value(std::vector<InlineMember>* members) {
    const std::size_t begin = i_;
    // The triple quotes must be tried before the single ones, or `"""` would read as an empty
    // string followed by a stray quote.
    if (starts("\"\"\"")) {
      i_ += 3;
      multi_line_string_rest('"', true);
    } else if (peek() == '"') {
      basic_string();
    } else if (starts("'''")) {
      i_ += 3;
      multi_line_string_rest('\'', false);
    } else if (peek() == '\'') {
      literal_string();
    } else if (peek() == '[') {
      nested([&] { array(); });
    } else if (peek() == '{') {
      nested([&] { inline_table(members); });
    } else {
      scalar();
    }
    return {begin, i_};
  }

  // Arrays and inline tables are read by recursion, so their nesting is bounded.
  template <class Read>
  void nested(Read read) {
    // Tested before entering, so 128 open levels pass and the bracket of the 129th is where the
    // fault points. A Fault skips the decrement below, which does no harm because the indexer is
    // dropped with it.
    if (depth_ == MAX_VALUE_DEPTH)
      fail_nesting("arrays and inline tables nested deeper than 128 levels");
    ++depth_;
    read();
    --depth_;
  }

  // A comma goes back to the top of the loop, where `]` is accepted, so both `[]` and a trailing
  // comma pass.
  void array() {
    ++i_;
    for (;;) {
      skip_trivia();
      if (peek() == ']') break;
      value(nullptr);
      skip_trivia();
      if (peek() == ',') {
        ++i_;
        continue;
      }
      if (peek() != ']') fail("expected `,` or `]` in an array");
      break;
    }
    ++i_;
  }

  // Line breaks, comments and a trailing comma are accepted between members, as in array().
  void inline_table(std::vector<InlineMember>* members) {
    ++i_;
    for (;;) {
      skip_trivia();
      if (peek() == '}') break;
      InlineMember member;
      member.item.begin = i_;
      member.key = key();
      expect('=', "`=` after the key");
      skip_blanks();
      member.value = value(nullptr);
      // The item runs from the key's first character to the value's last, without the comma or the
      // blanks around it.
      member.item.end = i_;
      if (members) members->push_back(std::move(member));
      skip_trivia();
      if (peek() == ',') {
        ++i_;
        continue;
      }
      if (peek() != '}') fail("expected `,` or `}` in an inline table");
      break;
    }
    ++i_;
  }

  // Finds where a number, boolean or date ends, without checking that the word is a valid one.
  void scalar() {
    const std::size_t begin = i_;
    constexpr std::string_view ends = " \t\r\n,]}#";
    for (;;) {
      while (i_ < s_.size() && ends.find(s_[i_]) == std::string_view::npos) ++i_;
      const std::string_view word = s_.substr(begin, i_ - begin);
      // Ten characters with dashes at 4 and 7, such as `1979-05-27`. Once the space is stepped
      // over, the word is longer than ten, so the loop joins at most one time to a date.
      const bool is_date = word.size() == 10 && word[4] == '-' && word[7] == '-';
      if (!is_date || !date_continues()) break;
      ++i_;
    }
    if (i_ == begin) fail("expected a value");
  }

  std::string_view s_;
  std::size_t i_ = 0;
  // Arrays and inline tables open at the cursor.
  int depth_ = 0;
  std::vector<Statement> out_;
};

NestingFault located(std::string_view text, const Fault& fault) {
  const std::string_view before = text.substr(0, fault.at);
  const auto line = std::count(before.begin(), before.end(), '\n') + 1;
  const std::size_t line_start = before.rfind('\n');
  const std::size_t column =
      line_start == std::string_view::npos ? fault.at + 1 : fault.at - line_start;
  return {fault.message, static_cast<std::size_t>(line), column};
}

}  // namespace

// Decodes a string from its written form, as a value span covers it. The size tests keep the
// opening and closing delimiters from overlapping; the closing one is assumed rather than checked.
// Nullopt means the text is no string or holds an escape that cannot be decoded.
std::optional<std::string> string_value(std::string_view written) {
  auto body = [&](std::size_t quotes) {
    std::string_view inner = written.substr(quotes, written.size() - 2 * quotes);
    // A line break right after the opening quotes is not part of the text.
    if (quotes == 3 && inner.starts_with("\r\n")) inner.remove_prefix(2);
    if (quotes == 3 && inner.starts_with('\n')) inner.remove_prefix(1);
    return inner;
  };
  if (written.size() >= 6 && written.starts_with("\"\"\"")) return unescape(body(3), true);
  if (written.size() >= 6 && written.starts_with("'''")) return std::string(body(3));
  if (written.size() >= 2 && written.front() == '"') return unescape(body(1), false);
  if (written.size() >= 2 && written.front() == '\'') return std::string(body(1));
  return std::nullopt;
}

zorl::Result<std::vector<Statement>> index_statements(std::string_view text) {
  try {
    return Indexer(text).run();
  } catch (const Fault& fault) {
    const NestingFault at = located(text, fault);
    return zorl::fail(fmt::format("{} at line {} column {}", at.message, at.line, at.column));
  }
}

std::optional<NestingFault> nesting_fault(std::string_view text) {
  try {
    Indexer(text).run();
  } catch (const Fault& fault) {
    // Other faults fall through to nullopt, so ordinary syntax errors are left for the caller's
    // parser to report.
    if (fault.nesting) return located(text, fault);
  }
  return std::nullopt;
}

}  // namespace gaitd_params::edit
