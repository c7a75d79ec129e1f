#pragma once
// The depth daemon's frame stream, read for the theremin: one subscription
// with `tof.stream` on the daemon's Unix socket, each `tof.frame` replacing
// the frame in the cell, and a new subscription 2 s after any end. Log
// target "gaitd::theremin".
//
// Threading: `read_depth_stream` is the body of the thread "tof-reader", the
// cell's only writer; it blocks in its socket reads and its sleeps and
// nothing waits for it. It ends only once the cell's owner has let go of it.
//
// Failures end a subscription with a reason and are never fatal: "connect: ",
// "subscribe: " or "read: " followed by the error, "rangerd closed the
// stream", or the daemon's refusal. A line is held up to 64 KiB: a longer one
// ends the subscription rather than letting a faulty peer fill the memory of
// the daemon that drives the servos.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "gaitd/theremin/depth_frame.hpp"

namespace gaitd::theremin {

// The log target of the theremin's lines, its depth reader's among them.
inline constexpr std::string_view log_target = "gaitd::theremin";

inline constexpr std::size_t DEPTH_LINE_LIMIT = 64 * 1024;

namespace tof_client {

// Runs one subscription; returns why it ended.
std::string subscribe(const std::filesystem::path& socket, FrameCell& frames);

}  // namespace tof_client

// Subscribes, logs at debug level "theremin: the depth stream ended" (why),
// empties the cell, waits 2 s and starts again, for as long as the cell lives.
void read_depth_stream(const std::filesystem::path& socket, std::weak_ptr<FrameCell> frames);

}  // namespace gaitd::theremin
