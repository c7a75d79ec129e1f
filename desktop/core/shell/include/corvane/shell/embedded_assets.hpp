#pragma once
// The front end compiled into the program: brotli-compressed files keyed by
// absolute path, and the script hashes of its .js and .mjs files, as the
// build's embed step wrote them from the front-end folder it was given.
// A look-up decompresses the file it finds. Read-only; any thread.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "corvane/platform/asset_set.hpp"

namespace corvane::shell {

namespace embedded {
struct File {
  std::string_view key;
  std::span<const unsigned char> brotli;
};
extern const std::vector<File> files;  // sorted by key
extern const std::vector<std::string_view> script_hashes;
}  // namespace embedded

class EmbeddedAssets final : public platform::AssetSet {
 public:
  void setup() override {}
  std::optional<std::vector<std::uint8_t>> get(const std::string& path) const override;
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> iterate() const override;
  // Every script hash of the table for an HTML page; none for other keys.
  std::vector<std::string> csp_hashes(const std::string& html_path) const override;
};

}  // namespace corvane::shell
