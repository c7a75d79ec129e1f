#include <json/cursor.hpp>

#include <records/reader.hpp>
#include <zorl/utf8.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

namespace json {

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool is_digit(int c) {
  return c >= '0' && c <= '9';
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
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

// Builders for Cursor::any: what one value turns into.
struct BuildValue {
  using Out = Value;
  Value null() { return Value(); }
  Value boolean(bool b) { return Value(b); }
  Value number(const Cursor::Number& n) {
    switch (n.kind) {
      case Cursor::NumberKind::unsigned_integer:
        return Value(n.u);
      case Cursor::NumberKind::signed_integer:
        return Value(n.i);
      case Cursor::NumberKind::floating:
        return Value(n.f);
    }
    return Value();
  }
  std::string* string_buffer() {
    text.clear();
    return &text;
  }
  Value string() { return Value(std::move(text)); }

  using ArrayState = Array;
  void push(Array& a, Value v) { a.push_back(std::move(v)); }
  Value array(Array a) { return Value(std::move(a)); }

  using ObjectState = std::vector<Object::Entry>;
  void add(ObjectState& o, std::string key, records::Position, Value v) {
    o.emplace_back(std::move(key), std::move(v));
  }
  Value object(ObjectState o) { return Value(Object::from_unsorted(std::move(o))); }

  void place(Value&, records::Position, records::Position) {}
  std::string text;
};

struct BuildNode {
  using Out = records::Node;
  records::Node null() { return records::Node(); }
  records::Node boolean(bool b) { return records::Node::of_bool(b); }
  records::Node number(const Cursor::Number& n) {
    switch (n.kind) {
      case Cursor::NumberKind::unsigned_integer:
        return records::Node::of_unsigned(n.u);
      case Cursor::NumberKind::signed_integer:
        return records::Node::of_signed(n.i);
      case Cursor::NumberKind::floating:
        return records::Node::of_float(n.f);
    }
    return records::Node();
  }
  std::string* string_buffer() {
    text.clear();
    return &text;
  }
  records::Node string() { return records::Node::of_string(std::move(text)); }

  using ArrayState = std::vector<records::Node>;
  void push(ArrayState& a, records::Node v) { a.push_back(std::move(v)); }
  records::Node array(ArrayState a) { return records::Node::of_array(std::move(a)); }

  using ObjectState = std::vector<records::Member>;
  void add(ObjectState& o, std::string key, records::Position key_end, records::Node v) {
    o.push_back(records::Member{std::move(key), std::move(v), key_end});
  }
  records::Node object(ObjectState o) { return records::Node::of_object(std::move(o)); }

  void place(records::Node& n, records::Position start, records::Position end) {
    n.start = start;
    n.end = end;
  }
  std::string text;
};

struct Nothing {};

struct BuildNothing {
  using Out = Nothing;
  explicit BuildNothing(std::string& scratch) : text(scratch) {}
  Nothing null() { return {}; }
  Nothing boolean(bool) { return {}; }
  Nothing number(const Cursor::Number&) { return {}; }
  std::string* string_buffer() {
    text.clear();
    return &text;
  }
  Nothing string() { return {}; }

  using ArrayState = Nothing;
  void push(Nothing&, Nothing) {}
  Nothing array(Nothing) { return {}; }

  using ObjectState = Nothing;
  void add(Nothing&, std::string, records::Position, Nothing) {}
  Nothing object(Nothing) { return {}; }

  void place(Nothing&, records::Position, records::Position) {}
  std::string& text;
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

int Cursor::peek_significant() {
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
  const std::size_t start = pos_;
  const std::size_t n = text_.size();
  bool negative = false;
  if (text_[pos_] == '-') {
    negative = true;
    ++pos_;
  }
  if (pos_ >= n) return zorl::fail(fault("EOF while parsing a value"));
  char first = text_[pos_++];
  std::uint64_t significand = 0;
  bool fits = true;
  if (first == '0') {
    if (pos_ < n && is_digit(text_[pos_])) return zorl::fail(fault_at_next("invalid number"));
  } else if (first >= '1' && first <= '9') {
    significand = static_cast<std::uint64_t>(first - '0');
    while (pos_ < n && is_digit(text_[pos_])) {
      std::uint64_t digit = static_cast<std::uint64_t>(text_[pos_] - '0');
      if (fits && significand > (UINT64_MAX - digit) / 10) fits = false;
      if (fits) significand = significand * 10 + digit;
      ++pos_;
    }
  } else {
    return zorl::fail(fault("invalid number"));
  }
  bool integral = true;
  if (pos_ < n && text_[pos_] == '.') {
    integral = false;
    ++pos_;
    if (pos_ >= n || !is_digit(text_[pos_])) return zorl::fail(fault_at_next("invalid number"));
    while (pos_ < n && is_digit(text_[pos_])) ++pos_;
  }
  if (pos_ < n && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    integral = false;
    ++pos_;
    if (pos_ < n && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (pos_ >= n) return zorl::fail(fault("EOF while parsing a value"));
    if (!is_digit(text_[pos_++])) return zorl::fail(fault("invalid number"));
    while (pos_ < n && is_digit(text_[pos_])) ++pos_;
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
  std::string_view token = text_.substr(start, pos_ - start);
  out.kind = NumberKind::floating;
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
    std::size_t run = pos_;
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

template <class Build>
zorl::Result<typename Build::Out> Cursor::any(Build& build) {
  using Out = typename Build::Out;
  int c = peek_significant();
  records::Position start = position();
  Out out;
  switch (c) {
    case -1:
      return zorl::fail(fault_at_next("EOF while parsing a value"));
    case 'n':
      bump();
      if (auto r = literal("ull"); !r) return zorl::fail(r.error());
      out = build.null();
      break;
    case 't':
      bump();
      if (auto r = literal("rue"); !r) return zorl::fail(r.error());
      out = build.boolean(true);
      break;
    case 'f':
      bump();
      if (auto r = literal("alse"); !r) return zorl::fail(r.error());
      out = build.boolean(false);
      break;
    case '"': {
      bump();
      if (auto r = string_into(*build.string_buffer()); !r) return zorl::fail(r.error());
      out = build.string();
      break;
    }
    case '[': {
      if (auto r = enter(); !r) return zorl::fail(r.error());
      typename Build::ArrayState items{};
      bool first = true;
      while (true) {
        auto more = next_element(first);
        if (!more) return zorl::fail(more.error());
        if (!*more) break;
        auto item = any(build);
        if (!item) return zorl::fail(item.error());
        build.push(items, std::move(*item));
      }
      if (auto r = end_array(); !r) return zorl::fail(r.error());
      leave();
      out = build.array(std::move(items));
      break;
    }
    case '{': {
      if (auto r = enter(); !r) return zorl::fail(r.error());
      typename Build::ObjectState members{};
      bool first = true;
      std::string key;
      while (true) {
        auto more = next_member(first, key);
        if (!more) return zorl::fail(more.error());
        if (!*more) break;
        peek_significant();
        records::Position key_end = position();
        if (auto r = colon(); !r) return zorl::fail(r.error());
        auto item = any(build);
        if (!item) return zorl::fail(item.error());
        build.add(members, std::move(key), key_end, std::move(*item));
        key = std::string();
      }
      if (auto r = end_object(); !r) return zorl::fail(r.error());
      leave();
      out = build.object(std::move(members));
      break;
    }
    default:
      if (c == '-' || is_digit(c)) {
        auto n = number();
        if (!n) return zorl::fail(n.error());
        out = build.number(*n);
        break;
      }
      return zorl::fail(fault_at_next("expected value"));
  }
  build.place(out, start, position());
  return out;
}

zorl::Result<Value> Cursor::value() {
  BuildValue build;
  return any(build);
}

zorl::Result<records::Node> Cursor::node() {
  BuildNode build;
  return any(build);
}

zorl::Result<void> Cursor::skip() {
  BuildNothing build(scratch_);
  auto r = any(build);
  if (!r) return zorl::fail(r.error());
  return {};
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
