/*
 * Turns a Value tree into JSON text appended to a caller's string. The compact form walks the tree
 * once, sending each token through one Sink, which gathers bytes locally and empties itself into
 * the string when it fills and when it is destroyed. The indented form appends to the string
 * directly and uses the compact writer for names and scalars. Those calls build a Sink of their
 * own that is gone before they return, so the two ways of appending never mix up the order of
 * bytes.
 */
#include <json/writer.hpp>

#include <records/float_text.hpp>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace json {

namespace {

// 0: written as is; otherwise the letter after the backslash ('u' for \u00XX).
constexpr auto kEscape = [] {
  // Bytes left at zero, such as 0x7f and those from 0x80 up, are written unchanged, so UTF-8
  // passes through as it stands.
  std::array<char, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 'u';
  // The short forms must come after the loop, which has already set these control characters to
  // 'u'.
  t['\b'] = 'b';
  t['\f'] = 'f';
  t['\n'] = 'n';
  t['\r'] = 'r';
  t['\t'] = 't';
  t['"'] = '"';
  t['\\'] = '\\';
  return t;
}();

// Collects output in a local buffer and hands it to the string in large
// pieces: appending to std::string byte by byte costs a library call each.
class Sink {
 public:
  explicit Sink(std::string& out) : out_(out) {}
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;
  // The last bytes reach the string only here, so it is complete only once the Sink is gone.
  ~Sink() { flush(); }

  void put(char c) {
    if (used_ == kSize) flush();
    buf_[used_++] = c;
  }
  void put(std::string_view s) {
    // With used_ at 1000, a 30-byte piece does not fit the 24 left: the buffer is flushed and the
    // piece starts it anew. A 2000-byte piece goes straight to the string, after the flush that
    // keeps it behind earlier bytes.
    if (s.size() > kSize - used_) {
      flush();
      if (s.size() > kSize) {
        out_.append(s);
        return;
      }
    }
    std::memcpy(buf_ + used_, s.data(), s.size());
    used_ += s.size();
  }
  // Room for `n` bytes (n <= kSize); commit() with the end of what was written.
  char* room(std::size_t n) {
    if (kSize - used_ < n) flush();
    return buf_ + used_;
  }
  // Takes the end pointer, not a length: with 10 bytes held and 3 written at room()'s pointer, end
  // - buf_ gives 13.
  void commit(char* end) { used_ = static_cast<std::size_t>(end - buf_); }

 private:
  void flush() {
    out_.append(buf_, used_);
    used_ = 0;
  }

  static constexpr std::size_t kSize = 1024;
  std::string& out_;
  char buf_[kSize];
  std::size_t used_ = 0;
};

// Copies unescaped stretches whole. For a"b, the quote at index 1 sends out a, then \", and moves
// run to 2; the last put sends b.
void string_to(Sink& sink, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  sink.put('"');
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Plain char may be signed; without the cast a byte such as 0xc3 could give an index outside
    // the table.
    char e = kEscape[static_cast<unsigned char>(text[i])];
    if (e == 0) continue;
    sink.put(text.substr(run, i - run));
    run = i + 1;
    sink.put('\\');
    sink.put(e);
    if (e == 'u') {
      unsigned char c = static_cast<unsigned char>(text[i]);
      sink.put("00");
      sink.put(kHex[c >> 4]);
      sink.put(kHex[c & 0xf]);
    }
  }
  sink.put(text.substr(run));
  sink.put('"');
}

void float_to(Sink& sink, double v) {
  // JSON has no spelling for NaN or infinity, so these read back as null, not as a number.
  if (!std::isfinite(v)) {
    sink.put("null");
    return;
  }
  sink.commit(records::write_float(v, sink.room(records::kFloatTextMax)));
}

template <class T>
void integer_to(Sink& sink, T v) {
  // A 64-bit integer takes at most 20 characters, sign included, so to_chars cannot run out of
  // room and its error code is not looked at.
  char* at = sink.room(24);
  sink.commit(std::to_chars(at, at + 24, v).ptr);
}

void value_to(Sink& sink, const Value& value) {
  switch (value.kind()) {
    case Value::Kind::null:
      sink.put("null");
      return;
    case Value::Kind::boolean:
      sink.put(value.as_bool() ? "true" : "false");
      return;
    case Value::Kind::unsigned_integer:
      integer_to(sink, value.as_unsigned());
      return;
    case Value::Kind::signed_integer:
      integer_to(sink, value.as_signed());
      return;
    case Value::Kind::floating:
      float_to(sink, value.as_float());
      return;
    case Value::Kind::string:
      string_to(sink, value.as_string());
      return;
    case Value::Kind::array: {
      sink.put('[');
      bool first = true;
      for (const Value& item : value.as_array()) {
        if (!first) sink.put(',');
        first = false;
        value_to(sink, item);
      }
      sink.put(']');
      return;
    }
    case Value::Kind::object: {
      sink.put('{');
      bool first = true;
      for (const auto& [name, member] : value.as_object()) {
        if (!first) sink.put(',');
        first = false;
        string_to(sink, name);
        sink.put(':');
        value_to(sink, member);
      }
      sink.put('}');
      return;
    }
  }
}

void pretty(std::string& out, const Value& value, int depth) {
  auto newline = [&](int d) {
    out.push_back('\n');
    out.append(static_cast<std::size_t>(d) * 2, ' ');
  };
  if (const Array* a = value.if_array()) {
    if (a->empty()) {
      out += "[]";
      return;
    }
    out.push_back('[');
    for (std::size_t i = 0; i < a->size(); ++i) {
      if (i > 0) out.push_back(',');
      newline(depth + 1);
      pretty(out, (*a)[i], depth + 1);
    }
    newline(depth);
    out.push_back(']');
    return;
  }
  if (const Object* o = value.if_object()) {
    if (o->empty()) {
      out += "{}";
      return;
    }
    out.push_back('{');
    bool first = true;
    for (const auto& [name, member] : *o) {
      if (!first) out.push_back(',');
      first = false;
      newline(depth + 1);
      append_string(out, name);
      out += ": ";
      pretty(out, member, depth + 1);
    }
    newline(depth);
    out.push_back('}');
    return;
  }
  // Arrays and objects have returned above, so just scalars get here.
  write(out, value);
}

}  // namespace

void append_string(std::string& out, std::string_view text) {
  Sink sink(out);
  string_to(sink, text);
}

void append_float(std::string& out, double v) {
  Sink sink(out);
  float_to(sink, v);
}

void append_unsigned(std::string& out, std::uint64_t v) {
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

void append_signed(std::string& out, std::int64_t v) {
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

void write(std::string& out, const Value& value) {
  Sink sink(out);
  value_to(sink, value);
}

std::string to_string(const Value& value) {
  std::string out;
  write(out, value);
  return out;
}

std::string to_pretty_string(const Value& value) {
  std::string out;
  pretty(out, value, 0);
  return out;
}

}  // namespace json
