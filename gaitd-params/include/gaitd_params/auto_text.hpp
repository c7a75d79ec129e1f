#pragma once
// What an unset catalogue key comes to when the daemons read the file: the
// policy slots and tuning values the installed set resolves to, the petting
// model of the release, the bitrate that follows the video quality.
//
// Reads the installed set's manifest from disk; one thread at a time per
// value. Nothing fails: a file that does not read as the parameter record
// resolves nothing.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "gaitd_params/edit.hpp"
#include "gaitd_params/params.hpp"
#include "gaitd_params/policy.hpp"

namespace gaitd_params::edit {

// The editor's render with its staged changes, read and resolved once, so
// that many keys can be asked about.
class AutoValues {
 public:
  explicit AutoValues(const Editor& editor);

  // None for a key that resolves to nothing, for keys without a resolution,
  // and for every key when the render does not read.
  std::optional<std::string> text(std::string_view key) const;

 private:
  std::optional<Params> params_;
  std::optional<ResolvedPolicyParams> policy_;
};

std::optional<std::string> auto_text(const Editor& editor, std::string_view key);

// The path, or "disabled" when there is none.
std::string optional_path_text(const std::optional<std::filesystem::path>& path);

// The starting bitrate of each video quality, bits per second.
std::uint32_t quality_bitrate(Quality quality);

}  // namespace gaitd_params::edit
