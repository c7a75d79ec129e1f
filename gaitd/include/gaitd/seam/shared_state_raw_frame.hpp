#pragma once
// One frame of the raw telemetry stream as it travels from the raw telemetry
// task to each raw subscriber: two blocks of bytes already framed for the
// socket. Immutable once sent; any thread.
#include <memory>
#include <string>

namespace gaitd {

struct RawFrame {
  // Reused by consecutive frames until the metadata changes; a change is a
  // new block. Connections compare blocks by pointer, never by bytes, to
  // decide whether to write the metadata again.
  std::shared_ptr<const std::string> metadata;
  std::shared_ptr<const std::string> record;
};

}  // namespace gaitd
