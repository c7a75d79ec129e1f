#pragma once
// The smaller desktop facilities, one interface each. Unless said otherwise
// they are safe from any thread and fail with the system's own description.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "corvane/error.hpp"

namespace corvane::platform {

// The folders a page may ask for by kind (the numbers are what it sends).
enum class BaseDirectory {
  audio = 1,
  cache,
  config,
  data,
  local_data,
  document,
  download,
  picture,
  public_share,
  video,
  resource,
  temp,
  app_config,
  app_data,
  app_local_data,
  app_cache,
  app_log,
  desktop,
  executable,
  font,
  home,
  runtime,
  template_files,
};

// Folders the program keeps its files in, created on demand by the callers.
class KnownFolders {
 public:
  virtual ~KnownFolders() = default;
  // A folder of the system or of the person by kind; fails when there is none.
  virtual Result<std::filesystem::path> base_dir(BaseDirectory kind) const {
    (void)kind;
    return corvane::fail("unknown path");
  }
  virtual Result<std::filesystem::path> data_dir() const = 0;   // roaming data, per program
  virtual Result<std::filesystem::path> local_dir() const = 0;  // local data, per program
  virtual Result<std::filesystem::path> downloads_dir() const = 0;
  virtual Result<std::filesystem::path> resource_dir()
      const = 0;  // files shipped beside the program
};

// What the keyring keeps under one target: the secret's bytes exactly, the
// user name shown beside it and its kind. The program writes generic
// entries only; an entry of any other kind is another program's business.
enum class CredentialKind { generic, other };
struct Credential {
  std::string user_name;
  std::string secret;
  CredentialKind kind = CredentialKind::generic;
  bool operator==(const Credential&) const = default;
};

// Secrets, kept by the desktop's keyring, never in a plain file. A target
// holds one entry. Nothing read means no entry; a keyring that cannot be
// reached or stays locked is a failure, never "nothing".
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  virtual Result<std::optional<Credential>> read(const std::string& target) = 0;
  // Replaces what `target` held.
  virtual Result<void> write(const std::string& target, const Credential& credential) = 0;
  virtual Result<void> remove(const std::string& target) = 0;  // absent is fine
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // The files on the clipboard as full paths (empty when it holds none),
  // handed to `done` once, on the UI thread, when the clipboard's owner has
  // answered; nothing waits for that meanwhile. Any thread.
  using FilesRead = std::function<void(Result<std::vector<std::string>>)>;
  virtual void read_files(FilesRead done) = 0;
  virtual Result<void> write_files(const std::vector<std::filesystem::path>& files) = 0;
};

// Handing things to the desktop: the person's browser, mail program, file manager.
class Shell {
 public:
  virtual ~Shell() = default;
  virtual Result<void> open_url(const std::string& url) = 0;
  virtual Result<void> open_path(const std::filesystem::path& path) = 0;
  // Shows the file selected in its folder.
  virtual Result<void> reveal(const std::filesystem::path& path) = 0;
};

// Keeping the machine (and optionally the display) awake.
class Power {
 public:
  virtual ~Power() = default;
  virtual Result<void> keep_awake(bool display) = 0;
  virtual void release() = 0;
};

// The registry values the program reads and writes. Key paths are written
// with "\\" between their parts; an empty value name is the key's default
// value. Any thread.
class Registry {
 public:
  virtual ~Registry() = default;
  // A text value under HKEY_LOCAL_MACHINE as stored (a list value's strings
  // joined by line feeds); nothing when it cannot be read.
  virtual std::optional<std::string> machine_string(const std::string& key,
                                                    const std::string& name) const = 0;
  // Under HKEY_CURRENT_USER: creates the key when missing, opens it otherwise.
  virtual Result<void> create_user_key(const std::string& key) = 0;
  // Writes a text value of an existing key, replacing what was there.
  virtual Result<void> set_user_string(const std::string& key, const std::string& name,
                                       const std::string& data) = 0;
};

// One running copy per session. A later copy hands its command line over.
class SingleInstance {
 public:
  virtual ~SingleInstance() = default;
  enum class Outcome { first, handed_over };
  // `second` runs on the UI thread of the first copy for each later start,
  // with the later copy's arguments (program path first) and its directory.
  virtual Result<Outcome> claim(
      std::function<void(std::vector<std::string> args, std::string cwd)> second) = 0;
};

// The program's own URL scheme, handed to it by the desktop.
class DeepLinks {
 public:
  virtual ~DeepLinks() = default;
  virtual Result<void> register_scheme(const std::string& scheme,
                                       const std::filesystem::path& program) = 0;
};

}  // namespace corvane::platform
