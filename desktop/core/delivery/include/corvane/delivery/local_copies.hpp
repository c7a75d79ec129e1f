#pragma once
// A document of the box as a file on this disk, for sharing or opening it:
// the copy the local-copy index already knows when it is still a non-empty
// regular file, else a fresh fetch into the Downloads folder (under a free
// name, with progress events under the copy key), which is then entered in
// the index. Nothing is written to the saved-downloads record.
//
// `local_copy` blocks on the network and the file system: call it from a
// task of the shared runtime. Any number may run at once; two for the same
// document may both fetch it, and the later entry wins.

#include <filesystem>
#include <string>

#include "corvane/error.hpp"

namespace corvane::host {
class Host;
}  // namespace corvane::host

namespace corvane::delivery::share {

struct LocalCopy {
  std::filesystem::path file;
  bool reused = false;  // it came from the index, without a fetch
};

// The file, or the transfer's own failure sentence unchanged.
Result<LocalCopy> local_copy(host::Host& app, const std::string& url, const std::string& name);

// What the page shows for a local copy: the file's last path component
// (ill-formed UTF-8 repaired), or `name` when the path has none.
std::string display_name(const std::filesystem::path& file, const std::string& name);

}  // namespace corvane::delivery::share
