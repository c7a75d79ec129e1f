#include "corvane/update/bundle_assets.hpp"

namespace corvane::update {

void BundleAssets::setup() {
  embedded_->setup();
  // A second set-up keeps what the first settled on.
  std::call_once(settled_, [this] {
    if (loader_) bundle_ = loader_();
    if (bundle_) settled_bundle_.store(&*bundle_, std::memory_order_release);
  });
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
