#pragma once
// The program's URL scheme registered for the current user the XDG way: a
// desktop entry "<app-id>.desktop" under XDG_DATA_HOME/applications that
// starts the program with the address, and the scheme's default handler in
// XDG_CONFIG_HOME/mimeapps.list (what xdg-mime writes), other entries kept.
// Both files are rewritten whole through a temporary sibling. Any thread.

#include <string>

#include "corvane/platform/desktop_services.hpp"

namespace corvane::platform::linux_desktop {

class XdgDeepLinks final : public DeepLinks {
 public:
  XdgDeepLinks(std::string app_id, std::string display_name)
      : app_id_(std::move(app_id)), display_name_(std::move(display_name)) {}
  Result<void> register_scheme(const std::string& scheme, const std::filesystem::path& program) override;

 private:
  std::string app_id_;
  std::string display_name_;
};

}  // namespace corvane::platform::linux_desktop
