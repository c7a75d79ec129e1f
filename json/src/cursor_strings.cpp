// Reading a string at the cursor: plain bytes passed over many at a time,
// escapes decoded, UTF-8 checked.
#include <json/cursor.hpp>

#include <zorl/utf8.hpp>

#include "plain_ascii.hpp"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

namespace json {

// Counts plain bytes from `p` up to the first quote, backslash, control character or non-ASCII
// byte. The count may fall short: a tail of fewer than 8 bytes is not examined, so for n = 5 the
// result is 0. Callers must look at the byte where it stops and not assume that it ends the run.
std::size_t detail::plain_ascii(const unsigned char* p, std::size_t n) {
  std::size_t at = 0;
#if defined(__SSE2__)
  // Sixteen at a time where the text has them.
  for (; n - at >= 16; at += 16) {
    if (const unsigned marks = plain_marks(p + at); marks != 0) {
      return at + static_cast<std::size_t>(std::countr_zero(marks));
    }
  }
#endif
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighBits = 0x8080808080808080;
  for (; n - at >= 8; at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, p + at, 8);
    // The first byte in memory has to be the lowest in the word, since the first mark is looked
    // for from the low end.
    if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
    // A byte's high bit is set where the byte is 0 after the xor, below 0x20,
    // or 0x80 and above. A borrow may mark later bytes too, never earlier
    // ones, so the first mark is exact.
    const std::uint64_t quote = word ^ (kOnes * '"');
    const std::uint64_t backslash = word ^ (kOnes * '\\');
    // For a quote the xor gives 0, and 0 - 1 sets the high bit; for 0x1F, subtracting 0x20 wraps
    // to 0xFF. The letter `a`, 0x61, gives 0x41 and stays unmarked.
    const std::uint64_t marks = ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) |
                                ((word - kOnes * 0x20) & ~word) | word;
    // Marks sit on bit 7 of each byte, so a first stop at byte 2 is bit 23, and 23 / 8 = 2.
    if ((marks & kHighBits) != 0) return at + std::countr_zero(marks & kHighBits) / 8;
  }
  return at;
}

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

zorl::Result<std::uint16_t> Cursor::hex4() {
  if (text_.size() - pos_ < 4) {
    pos_ = text_.size();
    return zorl::fail(fault("EOF while parsing a string"));
  }
  int value = 0;
  bool ok = true;
  for (int k = 0; k < 4; ++k) {
    int d = hex_digit(text_[pos_ + k]);
    // A bad digit does not stop the loop: all four bytes are consumed first, so the fault has the
    // same column whichever of them is wrong.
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
  // A low surrogate cannot come first.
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

// Extends a run over well-formed non-ASCII characters as well, and over the tail that
// `plain_ascii` leaves, stopping at a quote, a backslash, a control character or the end.
// `malformed` is only ever set here, so a caller can carry it across several runs.
[[gnu::always_inline]] inline std::size_t Cursor::plain_run(std::size_t from,
                                                            bool& malformed) const {
  const std::size_t n = text_.size();
  const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
  std::size_t run = from + detail::plain_ascii(bytes + from, n - from);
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
      // Steps over the single bad byte so that the end of the string can still be found.
      len = 1;
    }
    run += len;
  }
  return run;
}

// Gives a view into the text when the string has no escapes, otherwise one into `scratch`, which
// must then outlive the view. Callers tell the two apart by comparing `data()` with that of
// `scratch`.
zorl::Result<std::string_view> Cursor::string_in_place(std::string& scratch) {
  const std::size_t n = text_.size();
  const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
  std::size_t run = pos_ + detail::plain_ascii(bytes + pos_, n - pos_);
  // Names and most strings on the wire are plain ASCII: the first run ends
  // at the closing quote.
  if (run == n || bytes[run] != '"') {
    bool malformed = false;
    run = plain_run(run, malformed);
    if (run >= n || bytes[run] != '"' || malformed) {
      // Escapes and faults: the full reader, after the plain bytes before
      // an escape.
      scratch.clear();
      // Only a clean prefix is handed over as done. After malformed bytes the cursor stays at the
      // start, because `string_into` begins with its own flag unset and has to meet them again to
      // report them.
      if (run < n && bytes[run] == '\\' && !malformed) {
        scratch.assign(text_.data() + pos_, run - pos_);
        pos_ = run;
      }
      if (auto r = string_into(scratch); !r) return zorl::fail(r.error());
      return std::string_view(scratch);
    }
  }
  const std::string_view text(text_.data() + pos_, run - pos_);
  pos_ = run + 1;
  return text;
}

// Decodes up to and including the closing quote, with the cursor just past the opening one. It
// appends to `out` without clearing it, which `string_in_place` relies on for its prefix; after a
// fault `out` holds a partial string.
zorl::Result<void> Cursor::string_into(std::string& out) {
  const std::size_t n = text_.size();
  bool malformed = false;
  while (true) {
    const std::size_t run = plain_run(pos_, malformed);
    out.append(text_.data() + pos_, run - pos_);
    pos_ = run;
    if (pos_ >= n) return zorl::fail(fault("EOF while parsing a string"));
    char c = text_[pos_++];
    if (c == '"') {
      // Malformed UTF-8 is reported only at the closing quote, so a bad escape, a control
      // character or a missing end later in the string is reported in its place.
      if (malformed) return zorl::fail(fault("invalid unicode code point"));
      return {};
    }
    if (c != '\\')
      return zorl::fail(fault("control character (\\u0000-\\u001F) found while parsing a string"));
    if (pos_ >= n) return zorl::fail(fault("EOF while parsing a string"));
    // The letter is consumed before it is judged, so the column of an "invalid escape" fault
    // includes it.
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

}  // namespace json
