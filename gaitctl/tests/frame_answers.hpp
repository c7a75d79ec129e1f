#pragma once
// A media daemon's answer to `media.frame` as the frame tests send it: the
// header line, then the picture's bytes.
#include <cstdint>
#include <string>
#include <string_view>

namespace frame_answers {

// The reply line carrying `result` (a header as JSON text) for request `id`.
inline std::string header_line(std::string_view result, std::string_view id = "2") {
  return R"({"jsonrpc":"2.0","id":)" + std::string(id) + R"(,"result":)" + std::string(result) +
         "}\n";
}

inline std::string frame_result(unsigned width, unsigned height, std::uint64_t bytes,
                                std::string_view format = "UYVY", unsigned rotate = 90) {
  return R"({"width":)" + std::to_string(width) + R"(,"height":)" + std::to_string(height) +
         R"(,"format":")" + std::string(format) + R"(","bytes":)" + std::to_string(bytes) +
         R"(,"captured_at_unix_us":1700000000123456,"rotate":)" + std::to_string(rotate) + "}";
}

}  // namespace frame_answers
