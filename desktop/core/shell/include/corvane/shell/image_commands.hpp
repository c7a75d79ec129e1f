#pragma once
// The built-in image and resources commands of the main page. An image is
// made from straight RGBA pixels (`new`: {rgba, width, height}), from the
// bytes of an image file (`from_bytes`: {bytes}) or from a file
// (`from_path`: {path}); each answers the image's resource id. `size`
// ({rid}) answers {width, height}, `rgba` ({rid}) the pixels as bytes;
// `resources|close` ({rid}) lets the resource go and answers null.
// Byte lists are JSON arrays of numbers from 0 to 255 (see docs/commands.md).
//
// Refusals: "resource not found: <rid>", "bytes must be numbers from 0 to
// 255", "rgba must hold width × height × 4 bytes", "cannot read <path>:
// <reason>", `image_too_large` for an image file (bytes or path) over
// `image_file_limit`, the decoder's own sentence, and `images_unavailable`
// when the build has no decoder. Calls arrive on the UI thread; `from_bytes`
// and `from_path` read and decode on the pool and answer from there. The
// table may be shared with other groups.

#include <cstddef>
#include <functional>
#include <memory>

#include "corvane/error.hpp"
#include "corvane/platform/bridge.hpp"
#include "corvane/platform/images.hpp"
#include "corvane/shell/resource_table.hpp"

namespace corvane::shell {

inline constexpr const char* images_unavailable = "reading image files is not available here";
// The page names the images: none is taken past this size before decoding.
inline constexpr std::size_t image_file_limit = 16 * 1024 * 1024;
inline constexpr const char* image_too_large = "the image file is larger than 16 MiB";

using BlockingStart = std::function<void(std::function<void()>)>;

// `decode` may be empty: files then cannot be read, pixels still can.
// `spawn_blocking` runs the reading and decoding.
Result<void> add_image_commands(platform::Bridge& bridge, std::shared_ptr<ResourceTable> resources,
                                platform::ImageDecoder decode, BlockingStart spawn_blocking);

// An image as another group's command names one: the id of one the page made
// (a number), the bytes of an image file (a list) or an image file's path
// (a text). Fails with the texts above, or "not an image: <value>".
Result<std::shared_ptr<const platform::Image>> image_named(const nlohmann::json& value,
                                                           const ResourceTable& resources,
                                                           const platform::ImageDecoder& decode);

}  // namespace corvane::shell
