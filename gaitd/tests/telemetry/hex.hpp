#pragma once
// Bytes written as spaced hexadecimal pairs ("08 02 00"), so that a failing
// comparison shows where the wire differs.
#include <cstdio>
#include <string>
#include <string_view>

namespace gaitd::test {

inline std::string hex(std::string_view bytes) {
  std::string text;
  for (unsigned char b : bytes) {
    char pair[4];
    std::snprintf(pair, sizeof pair, text.empty() ? "%02x" : " %02x", b);
    text += pair;
  }
  return text;
}

// The bytes of spaced hexadecimal pairs; the pairs must be well formed.
inline std::string unhex(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < text.size(); i += 3) {
    bytes.push_back(static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

}  // namespace gaitd::test
