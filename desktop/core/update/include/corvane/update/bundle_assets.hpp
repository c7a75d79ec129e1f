#pragma once
// The asset provider the web view asks: the embedded front end, or, once
// settled at set-up, a downloaded front-end bundle in its place. Set-up asks
// the loader once (with bundle updates off, or without a loader, it settles
// on no bundle and the embedded set answers every look-up); a bundle, once
// settled, answers alone. Script hashes always come from the embedded set.
// Any thread after set-up.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "corvane/platform/asset_set.hpp"

namespace corvane::update {

class BundleAssets final : public platform::AssetSet {
 public:
  using Bundle = std::map<std::string, std::vector<std::uint8_t>>;
  using Loader = std::function<std::optional<Bundle>()>;
  explicit BundleAssets(std::unique_ptr<platform::AssetSet> embedded, Loader loader = {})
      : embedded_(std::move(embedded)), loader_(std::move(loader)) {}

  void setup() override;
  std::optional<std::vector<std::uint8_t>> get(const std::string& path) const override;
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> iterate() const override;
  std::vector<std::string> csp_hashes(const std::string& html_path) const override;

 private:
  // The settled bundle's files, or nothing (also before set-up).
  const Bundle* bundle() const { return settled_bundle_.load(std::memory_order_acquire); }

  std::unique_ptr<platform::AssetSet> embedded_;
  Loader loader_;
  std::once_flag settled_;
  std::optional<Bundle> bundle_;
  std::atomic<const Bundle*> settled_bundle_{nullptr};
};

}  // namespace corvane::update
