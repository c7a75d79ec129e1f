#pragma once
// Finding where the plain part of a string ends, many bytes at a time. Pure
// function; any thread.
#include <cstddef>

namespace json::detail {

// How many of the bytes at `p` (`n` of them) are plain ASCII a string can
// hold as they are (no quote, backslash, control character or byte of a
// longer sequence), counted 16 at a time where the processor compares
// 16 bytes at once, then 8 at a time. Stops short of the first other byte,
// or up to 7 bytes before the end. A leaf of its own: called from the
// reader's loops it keeps them from saving registers for it.
[[gnu::noinline]] std::size_t plain_ascii(const unsigned char* p, std::size_t n);

}  // namespace json::detail
