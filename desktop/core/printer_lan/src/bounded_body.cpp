#include "corvane/printer_lan/bounded_body.hpp"

#include <charconv>
#include <cstdint>

namespace corvane::printer_lan {

BoundedBody::BoundedBody(std::size_t limit) : limit_(limit) {
  sink_.head = [this](const http::Response& head) {
    // An unreadable length is the client's business.
    const auto length = head.header("content-length");
    std::uint64_t declared = 0;
    if (length &&
        std::from_chars(length->data(), length->data() + length->size(), declared).ec ==
            std::errc() &&
        declared > limit_)
      over_limit_ = true;
    return !over_limit_;
  };
  sink_.data = [this](std::span<const char> piece) {
    if (piece.size() > limit_ - bytes_.size()) {
      over_limit_ = true;
      return false;
    }
    bytes_.append(piece.data(), piece.size());
    return true;
  };
}

}  // namespace corvane::printer_lan
