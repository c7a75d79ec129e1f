#pragma once
// Finding where the plain part of a string ends, many bytes at a time. Pure
// function; any thread.
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace json::detail {

#if defined(__SSE2__)
// A bit for each of the 16 bytes at `p` that a string cannot hold as it
// is. Compared as signed bytes, those of longer sequences are negative, so
// below 0x20 takes them too.
[[gnu::always_inline]] inline unsigned plain_marks(const unsigned char* p) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i marks = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')),
                                                  _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))),
                                     _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20)));
  return static_cast<unsigned>(_mm_movemask_epi8(marks));
}
#endif

// How many of the bytes at `p` (`n` of them) are plain ASCII a string can
// hold as they are (no quote, backslash, control character or byte of a
// longer sequence), counted 16 at a time where the processor compares
// 16 bytes at once, then 8 at a time. Stops short of the first other byte,
// or up to 7 bytes before the end. A leaf of its own: called from the
// reader's loops it keeps them from saving registers for it.
[[gnu::noinline]] std::size_t plain_ascii(const unsigned char* p, std::size_t n);

}  // namespace json::detail
