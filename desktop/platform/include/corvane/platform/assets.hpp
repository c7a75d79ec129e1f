#pragma once
// The pages the web view is served under the local content origin. Lookups
// come from the UI thread; an implementation must not block it for long.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::platform {

class Assets {
 public:
  virtual ~Assets() = default;
  // The bytes of the file at `path` ("/index.html"), or nothing.
  virtual std::optional<std::vector<std::uint8_t>> get(const std::string& path) const = 0;
};

// The content type a page file is served with, by its extension.
std::string content_type(const std::string& path);

}  // namespace corvane::platform
