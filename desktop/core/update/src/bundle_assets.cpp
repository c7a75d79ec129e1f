#include "corvane/update/bundle_assets.hpp"

namespace corvane::update {

void BundleAssets::setup() {
  embedded_->setup();
  bundle();
}

const BundleAssets::Bundle* BundleAssets::bundle() const {
  // No bundle is ever loaded in this build: settling means choosing none.
  std::call_once(settled_, [] {});
  return bundle_ ? &*bundle_ : nullptr;
}

std::optional<std::vector<std::uint8_t>> BundleAssets::get(const std::string& path) const {
  if (const Bundle* files = bundle()) {
    const auto it = files->find(path);
    if (it == files->end()) return std::nullopt;  // no falling back to the embedded set
    return it->second;
  }
  return embedded_->get(path);
}

std::vector<std::pair<std::string, std::vector<std::uint8_t>>> BundleAssets::iterate() const {
  if (const Bundle* files = bundle()) return {files->begin(), files->end()};
  return embedded_->iterate();
}

std::vector<std::string> BundleAssets::csp_hashes(const std::string& html_path) const {
  return embedded_->csp_hashes(html_path);
}

}  // namespace corvane::update
