#include <json/cursor.hpp>

#include "decimal.hpp"
#include "tape.hpp"

#include <records/reader.hpp>
#include <zorl/utf8.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

namespace json {

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool is_digit(int c) {
  return c >= '0' && c <= '9';
}

// The offset after the digits that start at `at`.
std::size_t skip_digits(std::string_view text, std::size_t at) {
  const char* const bytes = text.data();
  const std::size_t n = text.size();
  while (at < n && is_digit(bytes[at])) ++at;
  return at;
}

// Whether the 8 bytes at `p` are all digits; if so `value` is their number.
// Eight at a time in one word: a decimal fraction of a float is often 16 digits.
bool eight_digits(const char* p, std::uint32_t& value) {
  std::uint64_t word = 0;
  std::memcpy(&word, p, 8);
  if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
  if (((word & 0xF0F0F0F0F0F0F0F0) | (((word + 0x0606060606060606) & 0xF0F0F0F0F0F0F0F0) >> 4)) !=
      0x3333333333333333)
    return false;
  word -= 0x3030303030303030;
  word = word * 10 + (word >> 8);
  constexpr std::uint64_t kPairs = 0x000000FF000000FF;
  constexpr std::uint64_t kHigh = 100 + (1'000'000ULL << 32);
  constexpr std::uint64_t kLow = 1 + (10'000ULL << 32);
  value = static_cast<std::uint32_t>(
      (((word & kPairs) * kHigh) + (((word >> 16) & kPairs) * kLow)) >> 32);
  return true;
}

// The run of digits that starts the 8 bytes at `p`, read as one word: how
// many digits there are (0 to 8), and in `value` their number.
int leading_digits(const char* p, std::uint64_t& value) {
  std::uint64_t word = 0;
  std::memcpy(&word, p, 8);
  if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
  // A byte is a digit when its high half is 3 and stays 3 with 6 added. A
  // carry or borrow between bytes runs only toward later ones, past the first
  // byte that is not a digit, so the run's length and digits stay right.
  constexpr std::uint64_t kHighHalves = 0xF0F0F0F0F0F0F0F0;
  constexpr std::uint64_t kZeros = 0x3030303030303030;
  const std::uint64_t other =
      ((word & kHighHalves) ^ kZeros) | (((word + 0x0606060606060606) & kHighHalves) ^ kZeros);
  const int count = other == 0 ? 8 : std::countr_zero(other) / 8;
  if (count == 0) {
    value = 0;
    return 0;
  }
  // The digits moved to the end of the word, zeros before them.
  word = (word - kZeros) << (64 - 8 * count);
  word = word * 10 + (word >> 8);
  constexpr std::uint64_t kPairs = 0x000000FF000000FF;
  constexpr std::uint64_t kHigh = 100 + (1'000'000ULL << 32);
  constexpr std::uint64_t kLow = 1 + (10'000ULL << 32);
  value = (((word & kPairs) * kHigh) + (((word >> 16) & kPairs) * kLow)) >> 32;
  return count;
}

// Takes the run of digits at `p` onto `digits` and adds its length to
// `count`; `digits` is only meaningful while `count` stays within 19.
// Returns the end of the run.
inline const char* take_run(const char* p, const char* end, std::uint64_t& digits, int& count) {
  static constexpr std::uint64_t kTens[] = {1,       10,        100,        1'000,      10'000,
                                            100'000, 1'000'000, 10'000'000, 100'000'000};
  while (end - p >= 8) {
    std::uint64_t value = 0;
    const int taken = leading_digits(p, value);
    digits = digits * kTens[taken] + value;
    count += taken;
    p += taken;
    if (taken < 8) return p;
  }
  for (; p != end && is_digit(*p); ++p, ++count) {
    digits = digits * 10 + static_cast<std::uint64_t>(*p - '0');
  }
  return p;
}

// How many of the bytes at `p` (`n` of them) are plain ASCII a string can
// hold as they are (no quote, backslash, control character or byte of a
// longer sequence), counted 8 at a time. Stops short of the first other
// byte, or up to 7 bytes before the end.
std::size_t plain_ascii(const unsigned char* p, std::size_t n) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighBits = 0x8080808080808080;
  std::size_t at = 0;
  for (; n - at >= 8; at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, p + at, 8);
    if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
    // A byte's high bit is set where the byte is 0 after the xor, below 0x20,
    // or 0x80 and above. A borrow may mark later bytes too, never earlier
    // ones, so the first mark is exact.
    const std::uint64_t quote = word ^ (kOnes * '"');
    const std::uint64_t backslash = word ^ (kOnes * '\\');
    const std::uint64_t marks = ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) |
                                ((word - kOnes * 0x20) & ~word) | word;
    if ((marks & kHighBits) != 0) return at + std::countr_zero(marks & kHighBits) / 8;
  }
  return at;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends at most `room` digits from `at` to `digits`; returns the offset
// after those taken.
std::size_t take_digits(std::string_view text, std::size_t at, std::size_t room,
                        std::uint64_t& digits) {
  const char* const bytes = text.data();
  const std::size_t n = text.size();
  for (std::uint32_t eight = 0; room >= 8 && n - at >= 8 && eight_digits(bytes + at, eight);
       at += 8, room -= 8) {
    digits = digits * 100'000'000 + eight;
  }
  for (; room > 0 && at < n && is_digit(bytes[at]); ++at, --room) {
    digits = digits * 10 + static_cast<std::uint64_t>(bytes[at] - '0');
  }
  return at;
}

// The number at `at` in one tight pass when it has the shape nearly every
// number on the wire has: at most 19 digits, an exponent of at most four
// digits, and a value the fast rounding takes. Returns the offset after the
// number, or 0 for any other shape and for faults, which the full reader then
// takes from the start.
[[gnu::always_inline]] inline std::size_t read_usual_number(std::string_view text, std::size_t at,
                                                            Cursor::Number& out) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* p = begin + at;
  const bool negative = *p == '-';
  if (negative) ++p;
  if (p == end || !is_digit(*p)) return 0;
  // The integer part is short on the wire: digit by digit.
  std::uint64_t digits = static_cast<std::uint64_t>(*p++ - '0');
  int count = 1;
  if (digits == 0) {
    if (p != end && is_digit(*p)) return 0;
  } else {
    for (; p != end && is_digit(*p); ++p, ++count) {
      if (count == 19) return 0;
      digits = digits * 10 + static_cast<std::uint64_t>(*p - '0');
    }
  }
  int scale = 0;
  bool integral = true;
  if (p != end && *p == '.') {
    integral = false;
    int fraction = 0;
    p = take_run(p + 1, end, digits, fraction);
    count += fraction;
    if (fraction == 0 || count > 19) return 0;
    scale = -fraction;
  }
  if (p != end && (*p == 'e' || *p == 'E')) {
    integral = false;
    ++p;
    bool below_one = false;
    if (p != end && (*p == '+' || *p == '-')) below_one = *p++ == '-';
    const char* const exponent_digits = p;
    int exponent = 0;
    for (; p != end && is_digit(*p); ++p) {
      if (p - exponent_digits == 4) return 0;
      exponent = exponent * 10 + (*p - '0');
    }
    if (p == exponent_digits) return 0;
    scale += below_one ? -exponent : exponent;
  }
  if (integral && !negative) {
    out.kind = Cursor::NumberKind::unsigned_integer;
    out.u = digits;
    return static_cast<std::size_t>(p - begin);
  }
  // "-0" and magnitudes beyond the signed range are floats.
  if (integral && digits != 0 && digits <= (std::uint64_t{1} << 63)) {
    out.kind = Cursor::NumberKind::signed_integer;
    out.i = static_cast<std::int64_t>(0 - digits);
    return static_cast<std::size_t>(p - begin);
  }
  if (!detail::scaled_decimal(digits, scale, out.f)) return 0;
  out.kind = Cursor::NumberKind::floating;
  if (negative) out.f = -out.f;
  return static_cast<std::size_t>(p - begin);
}

// Whether a decimal number too large or too small for a double is too large:
// its first significant digit stands at 10^k with k > 0.
bool overflows(std::string_view number) {
  std::size_t i = number.front() == '-' ? 1 : 0;
  std::int64_t int_digits = 0, leading_zeros = 0;
  bool seen_significant = false, in_fraction = false;
  for (; i < number.size() && number[i] != 'e' && number[i] != 'E'; ++i) {
    char c = number[i];
    if (c == '.') {
      in_fraction = true;
      continue;
    }
    if (!seen_significant && c == '0') {
      if (in_fraction) ++leading_zeros;
      continue;
    }
    seen_significant = true;
    if (!in_fraction) ++int_digits;
  }
  std::int64_t exponent = 0;
  if (i < number.size()) {
    ++i;
    bool negative = false;
    if (number[i] == '+' || number[i] == '-') negative = number[i++] == '-';
    for (; i < number.size() && exponent < 100000; ++i)
      exponent = exponent * 10 + (number[i] - '0');
    if (negative) exponent = -exponent;
  }
  std::int64_t magnitude =
      int_digits > 0 ? int_digits - 1 + exponent : exponent - leading_zeros - 1;
  return magnitude > 0;
}

std::string describe_number(const Cursor::Number& n) {
  switch (n.kind) {
    case Cursor::NumberKind::unsigned_integer:
      return fmt::format("integer `{}`", n.u);
    case Cursor::NumberKind::signed_integer:
      return fmt::format("integer `{}`", n.i);
    case Cursor::NumberKind::floating:
      return "floating point `" + records::float_text(n.f) + "`";
  }
  return {};
}

struct Nothing {};

// Builders for Cursor::any: what one value turns into. Each writes into a
// value the caller holds, or lays the value out on a tape.
//
// The generic value goes onto a tape; its tree is built once the whole text
// has been read (see tape.hpp).
struct BuildTape {
  using Out = Nothing;
  void null(Nothing&) { tape.push(Value::Kind::null, 0, 0); }
  void boolean(Nothing&, bool b) { tape.push(Value::Kind::boolean, 0, b ? 1 : 0); }
  void number(Nothing&, const Cursor::Number& n) {
    switch (n.kind) {
      case Cursor::NumberKind::unsigned_integer:
        tape.push(Value::Kind::unsigned_integer, 0, n.u);
        return;
      case Cursor::NumberKind::signed_integer:
        tape.push(Value::Kind::signed_integer, 0, std::bit_cast<std::uint64_t>(n.i));
        return;
      case Cursor::NumberKind::floating:
        tape.push(Value::Kind::floating, 0, std::bit_cast<std::uint64_t>(n.f));
        return;
    }
  }
  template <class Read>
  zorl::Result<void> string(Nothing&, Read&& read) {
    const std::size_t at = tape.pool.size();
    if (auto r = read(tape.pool); !r) return r;
    tape.push(Value::Kind::string, tape.pool.size() - at, at);
    return {};
  }

  std::size_t array_begin() { return tape.push(Value::Kind::array, 0, 0); }
  void push(Nothing&&) {}
  void array_end(Nothing&, std::size_t mark, std::size_t count) { close(mark, count); }

  std::size_t object_begin() { return tape.push(Value::Kind::object, 0, 0); }
  void add(std::string&& key, records::Position, Nothing&&) {
    const std::size_t at = tape.pool.size();
    tape.pool += key;
    tape.push(Value::Kind::string, key.size(), at);
  }
  void object_end(Nothing&, std::size_t mark, std::size_t count) { close(mark, count); }

  void place(Nothing&, records::Position, records::Position) {}

  void close(std::size_t mark, std::size_t count) {
    detail::Token& container = tape[mark];
    container.size = count;
    container.data = tape.size();
  }

  bool oversized() const { return tape.oversized(); }
  void clear() { tape.clear(); }

  detail::Tape tape;
};

// The records tree: the elements of the arrays and objects being read wait on
// one stack per builder, and each container is allocated once, at its exact
// size, when it closes.
struct BuildNode {
  using Out = records::Node;
  void null(records::Node&) {}
  void boolean(records::Node& out, bool b) { out = records::Node::of_bool(b); }
  void number(records::Node& out, const Cursor::Number& n) {
    switch (n.kind) {
      case Cursor::NumberKind::unsigned_integer:
        out = records::Node::of_unsigned(n.u);
        return;
      case Cursor::NumberKind::signed_integer:
        out = records::Node::of_signed(n.i);
        return;
      case Cursor::NumberKind::floating:
        out = records::Node::of_float(n.f);
        return;
    }
  }
  template <class Read>
  zorl::Result<void> string(records::Node& out, Read&& read) {
    std::string text;
    if (auto r = read(text); !r) return r;
    out = records::Node::of_string(std::move(text));
    return {};
  }

  std::size_t array_begin() const { return items.size(); }
  void push(records::Node&& item) { items.push_back(std::move(item)); }
  void array_end(records::Node& out, std::size_t mark, std::size_t) {
    std::vector<records::Node> array(
        std::make_move_iterator(items.begin() + static_cast<std::ptrdiff_t>(mark)),
        std::make_move_iterator(items.end()));
    items.resize(mark);
    out = records::Node::of_array(std::move(array));
  }

  std::size_t object_begin() const { return members.size(); }
  void add(std::string&& key, records::Position key_end, records::Node&& value) {
    members.push_back(records::Member{std::move(key), std::move(value), key_end});
  }
  void object_end(records::Node& out, std::size_t mark, std::size_t) {
    std::vector<records::Member> object(
        std::make_move_iterator(members.begin() + static_cast<std::ptrdiff_t>(mark)),
        std::make_move_iterator(members.end()));
    members.resize(mark);
    out = records::Node::of_object(std::move(object));
  }

  void place(records::Node& n, records::Position start, records::Position end) {
    n.start = start;
    n.end = end;
  }

  bool oversized() const {
    constexpr std::size_t kKeep = 1024;
    return items.capacity() > kKeep || members.capacity() > kKeep;
  }
  void clear() {
    items.clear();
    members.clear();
  }

  std::vector<records::Node> items;
  std::vector<records::Member> members;
};

struct BuildNothing {
  using Out = Nothing;
  void null(Nothing&) {}
  void boolean(Nothing&, bool) {}
  void number(Nothing&, const Cursor::Number&) {}
  template <class Read>
  zorl::Result<void> string(Nothing&, Read&& read) {
    std::string text;
    return read(text);
  }
  std::size_t array_begin() const { return 0; }
  void push(Nothing&&) {}
  void array_end(Nothing&, std::size_t, std::size_t) {}
  std::size_t object_begin() const { return 0; }
  void add(std::string&&, records::Position, Nothing&&) {}
  void object_end(Nothing&, std::size_t, std::size_t) {}
  void place(Nothing&, records::Position, records::Position) {}
};

}  // namespace

records::Position Cursor::position_at(std::size_t offset) const {
  std::uint32_t line = line_;
  std::size_t start = line_start_;
  for (std::size_t i = line_start_; i < offset && i < text_.size(); ++i) {
    if (text_[i] == '\n') {
      ++line;
      start = i + 1;
    }
  }
  return {line, static_cast<std::uint32_t>(offset - start)};
}

records::Position Cursor::position() const {
  return {line_, static_cast<std::uint32_t>(pos_ - line_start_)};
}

zorl::Error Cursor::fault(std::string_view message) const {
  records::Position at = position_at(pos_);
  return zorl::Error(fmt::format("{} at line {} column {}", message, at.line, at.column));
}

zorl::Error Cursor::fault_at_next(std::string_view message) const {
  records::Position at = position_at(std::min(text_.size(), pos_ + 1));
  return zorl::Error(fmt::format("{} at line {} column {}", message, at.line, at.column));
}

int Cursor::skip_space() {
  while (pos_ < text_.size()) {
    char c = text_[pos_];
    if (!is_space(c)) return static_cast<unsigned char>(c);
    if (c == '\n') {
      ++line_;
      line_start_ = pos_ + 1;
    }
    ++pos_;
  }
  return -1;
}

zorl::Result<void> Cursor::depth_down() {
  if (remaining_depth_ == 0) return zorl::fail(fault_at_next("recursion limit exceeded"));
  --remaining_depth_;
  return {};
}

zorl::Result<void> Cursor::enter() {
  if (auto r = depth_down(); !r) return r;
  bump();
  return {};
}

zorl::Result<bool> Cursor::next_element(bool& first) {
  int c = peek_significant();
  if (c == ']') return false;
  if (c == ',' && !first) {
    bump();
    c = peek_significant();
  } else if (c == -1) {
    return zorl::fail(fault_at_next("EOF while parsing a list"));
  } else if (first) {
    first = false;
  } else {
    return zorl::fail(fault_at_next("expected `,` or `]`"));
  }
  if (c == ']') return zorl::fail(fault_at_next("trailing comma"));
  if (c == -1) return zorl::fail(fault_at_next("EOF while parsing a value"));
  return true;
}

zorl::Result<void> Cursor::end_array() {
  int c = peek_significant();
  if (c == ']') {
    bump();
    return {};
  }
  if (c == ',') {
    bump();
    if (peek_significant() == ']') return zorl::fail(fault_at_next("trailing comma"));
    return zorl::fail(fault_at_next("trailing characters"));
  }
  if (c == -1) return zorl::fail(fault_at_next("EOF while parsing a list"));
  return zorl::fail(fault_at_next("trailing characters"));
}

zorl::Result<bool> Cursor::next_member(bool& first, std::string& key) {
  int c = peek_significant();
  if (c == '}') return false;
  if (c == ',' && !first) {
    bump();
    c = peek_significant();
  } else if (c == -1) {
    return zorl::fail(fault_at_next("EOF while parsing an object"));
  } else if (first) {
    first = false;
  } else {
    return zorl::fail(fault_at_next("expected `,` or `}`"));
  }
  if (c == '"') {
    bump();
    key.clear();
    if (auto r = string_into(key); !r) return zorl::fail(r.error());
    return true;
  }
  if (c == '}') return zorl::fail(fault_at_next("trailing comma"));
  if (c == -1) return zorl::fail(fault_at_next("EOF while parsing a value"));
  return zorl::fail(fault_at_next("key must be a string"));
}

zorl::Result<void> Cursor::colon() {
  int c = peek_significant();
  if (c == ':') {
    bump();
    return {};
  }
  if (c == -1) return zorl::fail(fault_at_next("EOF while parsing an object"));
  return zorl::fail(fault_at_next("expected `:`"));
}

zorl::Result<void> Cursor::end_object() {
  int c = peek_significant();
  if (c == '}') {
    bump();
    return {};
  }
  if (c == ',') return zorl::fail(fault_at_next("trailing comma"));
  if (c == -1) return zorl::fail(fault_at_next("EOF while parsing an object"));
  return zorl::fail(fault_at_next("trailing characters"));
}

zorl::Result<void> Cursor::finish() {
  if (peek_significant() != -1) return zorl::fail(fault_at_next("trailing characters"));
  return {};
}

zorl::Result<void> Cursor::literal(std::string_view rest) {
  for (char expected : rest) {
    if (pos_ >= text_.size()) return zorl::fail(fault("EOF while parsing a value"));
    char c = text_[pos_++];
    if (c != expected) return zorl::fail(fault("expected ident"));
  }
  return {};
}

zorl::Result<Cursor::Number> Cursor::number() {
  if (Number quick; std::size_t end = read_usual_number(text_, pos_, quick)) {
    pos_ = end;
    return quick;
  }
  return number_in_full();
}

zorl::Result<Cursor::Number> Cursor::number_in_full() {
  const std::size_t start = pos_;
  const std::size_t n = text_.size();
  bool negative = false;
  if (text_[pos_] == '-') {
    negative = true;
    ++pos_;
  }
  if (pos_ >= n) return zorl::fail(fault("EOF while parsing a value"));
  const std::size_t digits_start = pos_;
  char first = text_[pos_++];
  std::uint64_t significand = 0;
  bool fits = true;
  if (first == '0') {
    if (pos_ < n && is_digit(text_[pos_])) return zorl::fail(fault_at_next("invalid number"));
  } else if (first >= '1' && first <= '9') {
    significand = static_cast<std::uint64_t>(first - '0');
    const char* const digits = text_.data();
    std::size_t at = pos_;
    // Up to 19 digits always fit; only a longer run needs the check.
    for (int taken = 1; taken < 19 && at < n && is_digit(digits[at]); ++taken, ++at) {
      significand = significand * 10 + static_cast<std::uint64_t>(digits[at] - '0');
    }
    for (; at < n && is_digit(digits[at]); ++at) {
      const auto digit = static_cast<std::uint64_t>(digits[at] - '0');
      // UINT64_MAX is 1844674407370955161 * 10 + 5.
      constexpr std::uint64_t kLastTens = UINT64_MAX / 10;
      if (significand > kLastTens || (significand == kLastTens && digit > UINT64_MAX % 10)) {
        fits = false;
      }
      if (fits) significand = significand * 10 + digit;
    }
    pos_ = at;
  } else {
    return zorl::fail(fault("invalid number"));
  }
  // All the digits as one integer, and the power of ten that scales it,
  // while they fit in 19 digits.
  std::size_t digit_count = pos_ - digits_start;
  std::uint64_t all_digits = significand;
  int scale = 0;
  bool integral = true;
  if (pos_ < n && text_[pos_] == '.') {
    integral = false;
    ++pos_;
    if (pos_ >= n || !is_digit(text_[pos_])) return zorl::fail(fault_at_next("invalid number"));
    // One pass: the digits are taken while the total stays within 19, and
    // only skipped past that.
    const std::size_t fraction_start = pos_;
    std::uint64_t taken = all_digits;
    pos_ = skip_digits(text_,
                       take_digits(text_, pos_, digit_count < 19 ? 19 - digit_count : 0, taken));
    const std::size_t fraction = pos_ - fraction_start;
    digit_count += fraction;
    if (digit_count <= 19) {
      all_digits = taken;
      scale = -static_cast<int>(fraction);
    }
  }
  if (pos_ < n && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    integral = false;
    ++pos_;
    bool below_one = false;
    if (pos_ < n && (text_[pos_] == '+' || text_[pos_] == '-')) below_one = text_[pos_++] == '-';
    if (pos_ >= n) return zorl::fail(fault("EOF while parsing a value"));
    if (!is_digit(text_[pos_])) {
      ++pos_;
      return zorl::fail(fault("invalid number"));
    }
    const std::size_t exponent_start = pos_;
    pos_ = skip_digits(text_, pos_);
    int exponent = 0;
    for (std::size_t i = exponent_start; i < pos_ && exponent < 10'000; ++i) {
      exponent = exponent * 10 + (text_[i] - '0');
    }
    scale += below_one ? -exponent : exponent;
  }

  Number out;
  if (integral && fits) {
    if (!negative) {
      out.kind = NumberKind::unsigned_integer;
      out.u = significand;
      return out;
    }
    // "-0" and magnitudes beyond the signed range are floats.
    if (significand != 0 && significand <= (std::uint64_t{1} << 63)) {
      out.kind = NumberKind::signed_integer;
      out.i = static_cast<std::int64_t>(0 - significand);
      return out;
    }
  }
  out.kind = NumberKind::floating;
  if (fits && digit_count <= 19 && detail::scaled_decimal(all_digits, scale, out.f)) {
    if (negative) out.f = -out.f;
    return out;
  }
  std::string_view token = text_.substr(start, pos_ - start);
  auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), out.f);
  (void)end;
  if (ec == std::errc::result_out_of_range) {
    if (overflows(token)) return zorl::fail(fault("number out of range"));
    out.f = negative ? -0.0 : 0.0;
  }
  return out;
}

zorl::Result<std::uint16_t> Cursor::hex4() {
  if (text_.size() - pos_ < 4) {
    pos_ = text_.size();
    return zorl::fail(fault("EOF while parsing a string"));
  }
  int value = 0;
  bool ok = true;
  for (int k = 0; k < 4; ++k) {
    int d = hex_digit(text_[pos_ + k]);
    if (d < 0) ok = false;
    value = value * 16 + (d < 0 ? 0 : d);
  }
  pos_ += 4;
  if (!ok) return zorl::fail(fault("invalid escape"));
  return static_cast<std::uint16_t>(value);
}

zorl::Result<void> Cursor::unicode_escape(std::string& out) {
  auto lead = hex4();
  if (!lead) return zorl::fail(lead.error());
  std::uint32_t n = *lead;
  if (n >= 0xdc00 && n <= 0xdfff) return zorl::fail(fault("lone leading surrogate in hex escape"));
  if (n < 0xd800 || n > 0xdbff) {
    zorl::append_utf8(out, n);
    return {};
  }
  for (char expected : {'\\', 'u'}) {
    if (pos_ >= text_.size()) return zorl::fail(fault("EOF while parsing a string"));
    if (text_[pos_++] != expected) return zorl::fail(fault("unexpected end of hex escape"));
  }
  auto trail = hex4();
  if (!trail) return zorl::fail(trail.error());
  if (*trail < 0xdc00 || *trail > 0xdfff)
    return zorl::fail(fault("lone leading surrogate in hex escape"));
  zorl::append_utf8(out, (((n - 0xd800) << 10) | (*trail - 0xdc00u)) + 0x10000);
  return {};
}

zorl::Result<void> Cursor::string_into(std::string& out) {
  const std::size_t n = text_.size();
  const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
  bool malformed = false;
  while (true) {
    std::size_t run = pos_ + plain_ascii(bytes + pos_, n - pos_);
    while (run < n) {
      unsigned char c = bytes[run];
      if (c == '"' || c == '\\' || c < 0x20) break;
      if (c < 0x80) {
        ++run;
        continue;
      }
      std::size_t len = zorl::utf8_sequence_length(text_.substr(run));
      if (len == 0) {
        malformed = true;
        len = 1;
      }
      run += len;
    }
    out.append(text_.data() + pos_, run - pos_);
    pos_ = run;
    if (pos_ >= n) return zorl::fail(fault("EOF while parsing a string"));
    char c = text_[pos_++];
    if (c == '"') {
      if (malformed) return zorl::fail(fault("invalid unicode code point"));
      return {};
    }
    if (c != '\\')
      return zorl::fail(fault("control character (\\u0000-\\u001F) found while parsing a string"));
    if (pos_ >= n) return zorl::fail(fault("EOF while parsing a string"));
    switch (text_[pos_++]) {
      case '"':
        out.push_back('"');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case '/':
        out.push_back('/');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'u':
        if (auto r = unicode_escape(out); !r) return r;
        break;
      default:
        return zorl::fail(fault("invalid escape"));
    }
  }
}

// Compact text's usual steps, taken without the full rules when the next
// bytes leave no doubt; otherwise nothing is consumed and the full step
// decides, faults included.
bool Cursor::element_follows(bool& first) {
  const std::size_t n = text_.size();
  if (pos_ >= n) return false;
  const char c = text_[pos_];
  if (first) {
    if (c == ']' || is_space(c)) return false;
    first = false;
    return true;
  }
  if (c != ',' || pos_ + 1 >= n) return false;
  const char next = text_[pos_ + 1];
  if (next == ']' || is_space(next)) return false;
  bump();
  return true;
}

bool Cursor::key_follows(bool& first) {
  const std::size_t n = text_.size();
  if (pos_ >= n) return false;
  if (first) {
    if (text_[pos_] != '"') return false;
    first = false;
    bump();
    return true;
  }
  if (text_[pos_] != ',' || pos_ + 1 >= n || text_[pos_ + 1] != '"') return false;
  pos_ += 2;
  return true;
}

// A number of the usual shape, read without a full step: most elements of
// the lines read are numbers. False, nothing consumed, for anything else.
template <class Build>
bool Cursor::usual_number(Build& build, typename Build::Out& out) {
  if (pos_ >= text_.size() || (text_[pos_] != '-' && !is_digit(text_[pos_]))) return false;
  const records::Position start = position();
  Number quick;
  const std::size_t end = read_usual_number(text_, pos_, quick);
  if (end == 0) return false;
  pos_ = end;
  build.number(out, quick);
  build.place(out, start, position());
  return true;
}

template <class Build>
zorl::Result<void> Cursor::any(Build& build, typename Build::Out& out) {
  using Out = typename Build::Out;
  int c = peek_significant();
  records::Position start = position();
  switch (c) {
    case -1:
      return zorl::fail(fault_at_next("EOF while parsing a value"));
    case 'n':
      bump();
      if (auto r = literal("ull"); !r) return r;
      build.null(out);
      break;
    case 't':
      bump();
      if (auto r = literal("rue"); !r) return r;
      build.boolean(out, true);
      break;
    case 'f':
      bump();
      if (auto r = literal("alse"); !r) return r;
      build.boolean(out, false);
      break;
    case '"': {
      bump();
      auto read = build.string(out, [this](std::string& text) { return string_into(text); });
      if (!read) return read;
      break;
    }
    case '[': {
      if (auto r = enter(); !r) return r;
      const std::size_t mark = build.array_begin();
      std::size_t count = 0;
      bool first = true;
      while (true) {
        if (!element_follows(first)) {
          auto more = next_element(first);
          if (!more) return zorl::fail(more.error());
          if (!*more) break;
        }
        Out item{};
        if (!usual_number(build, item)) {
          if (auto r = any(build, item); !r) return r;
        }
        build.push(std::move(item));
        ++count;
      }
      if (auto r = end_array(); !r) return r;
      leave();
      build.array_end(out, mark, count);
      break;
    }
    case '{': {
      if (auto r = enter(); !r) return r;
      const std::size_t mark = build.object_begin();
      std::size_t count = 0;
      bool first = true;
      std::string key;
      while (true) {
        if (key_follows(first)) {
          key.clear();
          if (auto r = string_into(key); !r) return r;
        } else {
          auto more = next_member(first, key);
          if (!more) return zorl::fail(more.error());
          if (!*more) break;
        }
        records::Position key_end;
        if (pos_ < text_.size() && text_[pos_] == ':') {
          key_end = position();
          bump();
        } else {
          peek_significant();
          key_end = position();
          if (auto r = colon(); !r) return r;
        }
        Out item{};
        if (!usual_number(build, item)) {
          if (auto r = any(build, item); !r) return r;
        }
        build.add(std::move(key), key_end, std::move(item));
        ++count;
      }
      if (auto r = end_object(); !r) return r;
      leave();
      build.object_end(out, mark, count);
      break;
    }
    default:
      if (c == '-' || is_digit(c)) {
        if (usual_number(build, out)) return {};
        auto n = number_in_full();
        if (!n) return zorl::fail(n.error());
        build.number(out, *n);
        break;
      }
      return zorl::fail(fault_at_next("expected value"));
  }
  build.place(out, start, position());
  return {};
}

namespace {

// The builder's tape or stacks, kept from parse to parse on each thread so that their
// capacity is not grown again for every line. A parse that finds them in use
// (none does today) takes a builder of its own; a huge document's stacks are
// not kept.
template <class Build>
class ReusedBuilder {
 public:
  ReusedBuilder() {
    if (in_use_) {
      own_.emplace();
      return;
    }
    in_use_ = true;
  }
  ~ReusedBuilder() {
    if (own_) return;
    in_use_ = false;
    if (kept_.oversized()) {
      kept_ = Build{};
    } else {
      kept_.clear();
    }
  }
  ReusedBuilder(const ReusedBuilder&) = delete;
  ReusedBuilder& operator=(const ReusedBuilder&) = delete;
  Build& get() { return own_ ? *own_ : kept_; }

 private:
  static thread_local Build kept_;
  static thread_local bool in_use_;
  std::optional<Build> own_;
};

template <class Build>
thread_local Build ReusedBuilder<Build>::kept_;
template <class Build>
thread_local bool ReusedBuilder<Build>::in_use_ = false;

}  // namespace

zorl::Result<Value> Cursor::value() {
  ReusedBuilder<BuildTape> build;
  Nothing out;
  if (auto r = any(build.get(), out); !r) return zorl::fail(r.error());
  return build.get().tape.tree();
}

zorl::Result<records::Node> Cursor::node() {
  ReusedBuilder<BuildNode> build;
  records::Node out;
  if (auto r = any(build.get(), out); !r) return zorl::fail(r.error());
  return out;
}

zorl::Result<void> Cursor::skip() {
  BuildNothing build;
  Nothing out;
  return any(build, out);
}

zorl::Result<std::string> Cursor::string_value() {
  int c = peek_significant();
  if (c == -1) return zorl::fail(fault_at_next("EOF while parsing a value"));
  if (c != '"') return zorl::fail(invalid_type("a string"));
  bump();
  std::string out;
  if (auto r = string_into(out); !r) return zorl::fail(r.error());
  return out;
}

zorl::Error Cursor::invalid_type(std::string_view expected) {
  int c = peek_significant();
  std::string found;
  switch (c) {
    case 'n':
      bump();
      if (auto r = literal("ull"); !r) return r.error();
      found = "null";
      break;
    case 't':
      bump();
      if (auto r = literal("rue"); !r) return r.error();
      found = "boolean `true`";
      break;
    case 'f':
      bump();
      if (auto r = literal("alse"); !r) return r.error();
      found = "boolean `false`";
      break;
    case '"': {
      bump();
      std::string text;
      if (auto r = string_into(text); !r) return r.error();
      found = records::describe(records::Node::of_string(std::move(text)));
      break;
    }
    case '[':
      found = "sequence";
      break;
    case '{':
      found = "map";
      break;
    default:
      if (c == '-' || is_digit(c)) {
        auto n = number();
        if (!n) return n.error();
        found = describe_number(*n);
        break;
      }
      return fault_at_next("expected value");
  }
  return fault(fmt::format("invalid type: {}, expected {}", found, expected));
}

}  // namespace json
