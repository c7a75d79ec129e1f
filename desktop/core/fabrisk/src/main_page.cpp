#include "corvane/fabrisk/main_page.hpp"

#include "corvane/platform/origin.hpp"

namespace corvane::fabrisk {

std::optional<std::string> require_main_page(const platform::WebView& window) {
  if (window.label() != "main") return not_main_page;
  const auto address = window.current_url();
  if (!address) return page_unknown;
  if (!platform::is_own_front_end(*address)) return not_main_page;
  return std::nullopt;
}

bool service_exe_path_exists(const std::filesystem::path& resource_dir) {
  // A link at the path counts as missing: only a file shipped there is ours.
  std::error_code error;
  return std::filesystem::symlink_status(
             resource_dir / "fabrisk-runtime" / "fabrisk-service" / "fabrisk-service.exe", error)
             .type() == std::filesystem::file_type::regular;
}

}  // namespace corvane::fabrisk
