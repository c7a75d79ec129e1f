#pragma once
// Handing things to the desktop through GIO: addresses and files open in the
// person's default programs; reveal asks the file manager over D-Bus
// (org.freedesktop.FileManager1) and opens the containing folder when no file
// manager answers. Any thread.

#include "corvane/platform/desktop_services.hpp"

namespace corvane::platform::linux_desktop {

class GioShell final : public Shell {
 public:
  Result<void> open_url(const std::string& url) override;
  Result<void> open_path(const std::filesystem::path& path) override;
  Result<void> reveal(const std::filesystem::path& path) override;
};

}  // namespace corvane::platform::linux_desktop
