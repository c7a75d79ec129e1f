#pragma once
// The full asset interface the shell hands the web view: set-up once when
// the application is built, look-up, listing, and the script hashes an HTML
// page's content security policy names. Any thread after set-up.

#include <string>
#include <utility>
#include <vector>

#include "corvane/platform/assets.hpp"

namespace corvane::platform {

class AssetSet : public Assets {
 public:
  virtual void setup() = 0;
  virtual std::vector<std::pair<std::string, std::vector<std::uint8_t>>> iterate() const = 0;
  virtual std::vector<std::string> csp_hashes(const std::string& html_path) const = 0;
};

}  // namespace corvane::platform
