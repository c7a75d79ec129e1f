#pragma once
// The program's folders after the XDG base-directory rules: data under
// XDG_DATA_HOME (~/.local/share), local state and logs under XDG_STATE_HOME
// (~/.local/state), each in a folder named by the application identifier;
// downloads from the user-dirs file (XDG_DOWNLOAD_DIR, ~/Downloads when it
// says nothing; the other user folders likewise); resources beside the
// executable; the program's configuration and cache under XDG_CONFIG_HOME
// and XDG_CACHE_HOME, its logs in "logs" of its local state. Read from the environment
// at each call; fails when neither the variable nor HOME is set. Any thread.

#include <map>
#include <string>

#include "corvane/platform/desktop_services.hpp"

namespace corvane::platform::linux_desktop {

class XdgFolders final : public KnownFolders {
 public:
  explicit XdgFolders(std::string app_id) : app_id_(std::move(app_id)) {}
  Result<std::filesystem::path> data_dir() const override;
  Result<std::filesystem::path> local_dir() const override;
  Result<std::filesystem::path> downloads_dir() const override;
  Result<std::filesystem::path> resource_dir() const override;
  Result<std::filesystem::path> base_dir(BaseDirectory kind) const override;

 private:
  std::string app_id_;
};

// The folder an XDG variable names, or HOME + `fallback` when it is unset,
// empty or relative (as the rules say).
Result<std::filesystem::path> xdg_base(const char* variable, const char* fallback);

// A user folder of the user-dirs file (XDG_DOWNLOAD_DIR, ...), or HOME +
// `fallback` when the file does not name it.
Result<std::filesystem::path> xdg_user_dir(std::string_view key, const char* fallback);

}  // namespace corvane::platform::linux_desktop
