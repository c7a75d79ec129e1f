#pragma once
// In-memory stand-ins for the smaller desktop facilities, each with a
// recorder and failure injection by operation name. Any thread.

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "corvane/platform/desktop_services.hpp"
#include "corvane/platform/fake/failures.hpp"

namespace corvane::platform::fake {

// Folders below one root the test owns ("data", "local", "downloads",
// "resources"). Operations: "data_dir", "local_dir", "downloads_dir", "resource_dir".
// Of the folders by kind it knows the download and program data folders.
class FakeKnownFolders final : public KnownFolders {
 public:
  explicit FakeKnownFolders(std::filesystem::path root) : root_(std::move(root)) {}
  Result<std::filesystem::path> data_dir() const override;
  Result<std::filesystem::path> local_dir() const override;
  Result<std::filesystem::path> downloads_dir() const override;
  Result<std::filesystem::path> resource_dir() const override;
  Result<std::filesystem::path> base_dir(BaseDirectory kind) const override;
  Failures failures;

 private:
  Result<std::filesystem::path> folder(const char* operation, const char* name) const;
  std::filesystem::path root_;
};

// Operations: "read", "write", "remove".
// Entries as written, of any kind (a test plants a foreign one by writing it).
class FakeCredentialStore final : public CredentialStore {
 public:
  Result<std::optional<Credential>> read(const std::string& target) override;
  Result<void> write(const std::string& target, const Credential& credential) override;
  Result<void> remove(const std::string& target) override;
  std::map<std::string, Credential> contents() const;
  Failures failures;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Credential> entries_;
};

// Operations: "read_files", "write_files".
class FakeClipboard final : public Clipboard {
 public:
  // Answers at once, on the caller's thread.
  void read_files(FilesRead done) override;
  Result<void> write_files(const std::vector<std::filesystem::path>& files) override;
  void set_files(std::vector<std::string> files);
  std::vector<std::string> files() const;
  Failures failures;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> files_;
};

// Records "open_url <url>", "open_path <path>", "reveal <path>".
class FakeShell final : public Shell {
 public:
  Result<void> open_url(const std::string& url) override;
  Result<void> open_path(const std::filesystem::path& path) override;
  Result<void> reveal(const std::filesystem::path& path) override;
  std::vector<std::string> requests() const;
  Failures failures;

 private:
  Result<void> record(const std::string& operation, const std::string& detail);
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
};

// Records "keep_awake system", "keep_awake display", "release".
class FakePower final : public Power {
 public:
  Result<void> keep_awake(bool display) override;
  void release() override;
  std::vector<std::string> requests() const;
  Failures failures;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
};

// Records "<scheme> <program>". Operation: "register_scheme".
class FakeDeepLinks final : public DeepLinks {
 public:
  Result<void> register_scheme(const std::string& scheme,
                               const std::filesystem::path& program) override;
  std::vector<std::string> registrations() const;
  Failures failures;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> registrations_;
};

// A registry in memory. Machine values are what the test puts there; user
// keys and values are what the program wrote, and the writes are recorded in
// order as "create <key>" and "set <key> <name>". Operations:
// "create_user_key", "set_user_string" (a write to a key never created fails
// as the system's would).
class FakeRegistry final : public Registry {
 public:
  std::optional<std::string> machine_string(const std::string& key,
                                            const std::string& name) const override;
  Result<void> create_user_key(const std::string& key) override;
  Result<void> set_user_string(const std::string& key, const std::string& name,
                               const std::string& data) override;

  void set_machine_string(const std::string& key, const std::string& name, std::string data);
  std::map<std::pair<std::string, std::string>, std::string> user_values() const;
  std::vector<std::string> writes() const;
  Failures failures;

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> machine_;
  std::map<std::pair<std::string, std::string>, std::string> user_;
  std::vector<std::string> user_keys_;
  std::vector<std::string> writes_;
};

}  // namespace corvane::platform::fake
