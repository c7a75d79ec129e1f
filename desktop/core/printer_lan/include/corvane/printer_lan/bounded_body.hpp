#pragma once
// A response body that the bridge collects up to a limit: a declared length
// above it stops the transfer at the head, and a piece that would pass it
// stops the transfer before it is kept, so nothing past the limit is read.
// One transfer at a time; the sink refers to this object.

#include <cstddef>
#include <string>

#include "corvane/http_client.hpp"

namespace corvane::printer_lan {

class BoundedBody {
 public:
  explicit BoundedBody(std::size_t limit);
  BoundedBody(const BoundedBody&) = delete;
  BoundedBody& operator=(const BoundedBody&) = delete;

  // For `http::Client::send`; valid while this object lives.
  const http::Sink* sink() const { return &sink_; }
  // The transfer was stopped because the body is longer than the limit.
  bool over_limit() const { return over_limit_; }
  const std::string& bytes() const { return bytes_; }

 private:
  std::size_t limit_;
  bool over_limit_ = false;
  std::string bytes_;
  http::Sink sink_;
};

}  // namespace corvane::printer_lan
