#include <zorl/log.hpp>

#include <functional>
#include <mutex>
#include <string>

#include "gaitd_params/file_text.hpp"
#include "gaitd_params/manifest.hpp"

namespace gaitd_params {
namespace {

constexpr std::string_view MANIFEST_LOG_TARGET = "gaitd_params::manifest";

// Resolution reads the manifest many times a session; a broken one is worth
// one warning per version of the file, not one per read.
class BrokenManifestNotice {
 public:
  void broken(const std::string& path, std::size_t digest, const std::string& reason) {
    {
      std::scoped_lock lock(mutex_);
      if (warned_ && warned_->path == path && warned_->digest == digest) return;
      warned_ = Warned{path, digest};
    }
    zorl::log::warn(MANIFEST_LOG_TARGET,
                    "policy set manifest not usable; using the built-in skills",
                    {{"path", path}, {"reason", reason}});
  }

  // Once the file is fine or gone, the same broken file is news again.
  void settled(const std::string& path) {
    std::scoped_lock lock(mutex_);
    if (warned_ && warned_->path == path) warned_.reset();
  }

 private:
  struct Warned {
    std::string path;
    std::size_t digest;
  };
  std::mutex mutex_;
  std::optional<Warned> warned_;
};

BrokenManifestNotice& notice() {
  static BrokenManifestNotice instance;
  return instance;
}

}  // namespace

std::optional<SetManifest> SetManifest::read_installed() {
  return read_from(INSTALLED_SET_DIR);
}

std::optional<SetManifest> SetManifest::read_from(const std::filesystem::path& set_dir) {
  const auto path = set_dir / MANIFEST_FILE_NAME;
  const std::string shown = path.string();
  const std::hash<std::string_view> digest_of;

  auto bytes = read_utf8_file(path);
  if (!bytes) {
    if (bytes.error().not_found()) {
      notice().settled(shown);
      return std::nullopt;
    }
    notice().broken(shown, digest_of(bytes.error().text), bytes.error().text);
    return std::nullopt;
  }
  auto manifest = from_json(*bytes);
  if (!manifest) {
    notice().broken(shown, digest_of(*bytes), manifest.error().text);
    return std::nullopt;
  }
  notice().settled(shown);
  return std::move(*manifest);
}

}  // namespace gaitd_params
