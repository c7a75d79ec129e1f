#pragma once
// The asset provider the web view asks: the embedded front end, or, once
// settled at set-up, a downloaded front-end bundle in its place. Bundle
// updates are switched off in this build, so set-up settles on no bundle and
// the embedded set answers every look-up. Script hashes always come from the
// embedded set. Any thread after set-up.

#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "corvane/platform/asset_set.hpp"

namespace corvane::update {

class BundleAssets final : public platform::AssetSet {
 public:
  using Bundle = std::map<std::string, std::vector<std::uint8_t>>;
  explicit BundleAssets(std::unique_ptr<platform::AssetSet> embedded) : embedded_(std::move(embedded)) {}

  void setup() override;
  std::optional<std::vector<std::uint8_t>> get(const std::string& path) const override;
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> iterate() const override;
  std::vector<std::string> csp_hashes(const std::string& html_path) const override;

 private:
  // The active bundle's files, or nothing; settled once.
  const Bundle* bundle() const;

  std::unique_ptr<platform::AssetSet> embedded_;
  mutable std::once_flag settled_;
  std::optional<Bundle> bundle_;
};

}  // namespace corvane::update
