/*
 * Checks, repairs and trims UTF-8 held in string views. valid and repair walk the text by the sign
 * of sequence_length: a positive result is a well-formed character, a negative one the size of a
 * broken piece. valid stops at the first broken piece, while repair puts U+FFFD in its place and
 * goes on.
 */
#include "corvane/utf8.hpp"

namespace corvane::utf8 {
namespace {

// Length of the well-formed sequence at the start of `bytes`, or the length of
// its maximal ill-formed subpart negated (at least one byte).
int sequence_length(std::string_view bytes) {
  // Reads the first byte unchecked, so `bytes` must not be empty; both callers test that first.
  const auto b0 = static_cast<unsigned char>(bytes[0]);
  if (b0 < 0x80) return 1;
  int need;
  // Bounds for the second byte only; later bytes get the full range back. The narrowed cases shut
  // out overlong forms (E0, F0), surrogates (ED) and values above U+10FFFF (F4).
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return -1;
  }
  for (int k = 1; k <= need; ++k) {
    // Bytes 0 to k-1 were acceptable, so they form one broken piece. E5 A5 at the end of the text
    // gives -2, and repair writes a single U+FFFD for both bytes.
    if (static_cast<std::size_t>(k) >= bytes.size()) return -k;
    const auto b = static_cast<unsigned char>(bytes[k]);
    if (b < lo || b > hi) return -k;
    lo = 0x80;
    hi = 0xBF;
  }
  return need + 1;
}

}  // namespace

bool valid(std::string_view bytes) {
  while (!bytes.empty()) {
    const int n = sequence_length(bytes);
    if (n < 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string repair(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const int n = sequence_length(bytes);
    if (n > 0) {
      out.append(bytes.substr(0, static_cast<std::size_t>(n)));
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else {
      out += "\xEF\xBF\xBD";
      bytes.remove_prefix(static_cast<std::size_t>(-n));
    }
  }
  return out;
}

namespace {

// The White_Space code points' UTF-8 forms, one or more bytes each.
constexpr std::string_view spaces[] = {
    "\t",     "\n",     "\v",     "\f",     "\r",     " ",      "\u0085", "\u00A0", "\u1680",
    "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008",
    "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000",
};

std::size_t leading_space(std::string_view text) {
  for (const auto space : spaces)
    if (text.starts_with(space)) return space.size();
  return 0;
}

std::size_t trailing_space(std::string_view text) {
  for (const auto space : spaces)
    if (text.ends_with(space)) return space.size();
  return 0;
}

}  // namespace

// Each pass removes one whole space character, so a multi-byte space is never cut in half. Text of
// spaces alone ends up empty.
std::string_view trim_space(std::string_view text) {
  while (const auto n = leading_space(text)) text.remove_prefix(n);
  while (const auto n = trailing_space(text)) text.remove_suffix(n);
  return text;
}

}  // namespace corvane::utf8
