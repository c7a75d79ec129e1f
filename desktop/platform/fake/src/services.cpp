/*
 * Replaces system services with in-memory state that can be filled and inspected. Fallible calls
 * ask failures about their operation name first, and a told failure returns before any state or
 * log changes. The credential, clipboard and registry fakes hold values that later reads see,
 * while the shell, power and deep link fakes only log requests as text. Setters and getters meant
 * for inspection skip the failure check.
 */
#include "corvane/platform/fake/services.hpp"

#include <algorithm>

namespace corvane::platform::fake {

Result<std::filesystem::path> FakeKnownFolders::folder(const char* operation,
                                                       const char* name) const {
  // The operation name selects the failure and the folder name forms the path, so one folder can
  // fail while the others work.
  if (auto failed = failures.check(operation); !failed) return std::unexpected(failed.error());
  // Only joins the path and creates nothing on disk: a root of /tmp/r with "data" gives
  // /tmp/r/data.
  return root_ / name;
}
Result<std::filesystem::path> FakeKnownFolders::data_dir() const {
  return folder("data_dir", "data");
}
Result<std::filesystem::path> FakeKnownFolders::local_dir() const {
  return folder("local_dir", "local");
}
Result<std::filesystem::path> FakeKnownFolders::downloads_dir() const {
  return folder("downloads_dir", "downloads");
}
Result<std::filesystem::path> FakeKnownFolders::resource_dir() const {
  return folder("resource_dir", "resources");
}

Result<std::filesystem::path> FakeKnownFolders::base_dir(BaseDirectory kind) const {
  // Goes through the named methods, so a failure told for "downloads_dir" or "data_dir" also
  // applies here. Other kinds are an error rather than a default folder.
  if (kind == BaseDirectory::download) return downloads_dir();
  if (kind == BaseDirectory::app_data) return data_dir();
  return corvane::fail("unknown path");
}

Result<std::optional<Credential>> FakeCredentialStore::read(const std::string& target) {
  if (auto failed = failures.check("read"); !failed) return std::unexpected(failed.error());
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(target);
  // A target with no entry is a success holding an empty optional, which lets callers tell
  // "nothing stored" from a failed read.
  if (it == entries_.end()) return std::optional<Credential>{};
  return std::optional<Credential>{it->second};
}

Result<void> FakeCredentialStore::write(const std::string& target, const Credential& credential) {
  if (auto failed = failures.check("write"); !failed) return failed;
  std::lock_guard lock(mutex_);
  entries_[target] = credential;
  return {};
}

Result<void> FakeCredentialStore::remove(const std::string& target) {
  if (auto failed = failures.check("remove"); !failed) return failed;
  std::lock_guard lock(mutex_);
  // Erasing an absent target does nothing, so removing twice still succeeds.
  entries_.erase(target);
  return {};
}

std::map<std::string, Credential> FakeCredentialStore::contents() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

// Calls done exactly once and before returning, with either the error or a copy of the list. The
// copy lets done run without the lock, so it can use the clipboard again.
void FakeClipboard::read_files(FilesRead done) {
  if (auto failed = failures.check("read_files"); !failed)
    return done(std::unexpected(failed.error()));
  std::vector<std::string> files;
  {
    std::lock_guard lock(mutex_);
    files = files_;
  }
  done(std::move(files));
}

Result<void> FakeClipboard::write_files(const std::vector<std::filesystem::path>& files) {
  if (auto failed = failures.check("write_files"); !failed) return failed;
  std::lock_guard lock(mutex_);
  // Replaces the previous list instead of adding to it, so an empty vector clears the clipboard.
  files_.assign(files.begin(), files.end());
  return {};
}

void FakeClipboard::set_files(std::vector<std::string> files) {
  std::lock_guard lock(mutex_);
  files_ = std::move(files);
}

std::vector<std::string> FakeClipboard::files() const {
  std::lock_guard lock(mutex_);
  return files_;
}

// Takes the lock itself, so callers must not hold it. Revealing /a/b is logged as "reveal /a/b",
// and the same operation name selects the failure.
Result<void> FakeShell::record(const std::string& operation, const std::string& detail) {
  if (auto failed = failures.check(operation); !failed) return failed;
  std::lock_guard lock(mutex_);
  requests_.push_back(operation + " " + detail);
  return {};
}
Result<void> FakeShell::open_url(const std::string& url) {
  return record("open_url", url);
}
Result<void> FakeShell::open_path(const std::filesystem::path& path) {
  return record("open_path", path.string());
}
Result<void> FakeShell::reveal(const std::filesystem::path& path) {
  return record("reveal", path.string());
}
std::vector<std::string> FakeShell::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

Result<void> FakePower::keep_awake(bool display) {
  if (auto failed = failures.check("keep_awake"); !failed) return failed;
  std::lock_guard lock(mutex_);
  requests_.push_back(display ? "keep_awake display" : "keep_awake system");
  return {};
}
void FakePower::release() {
  std::lock_guard lock(mutex_);
  // Shares one log with keep_awake, so the order of holds and releases can be checked. It returns
  // nothing and so has no failure check.
  requests_.push_back("release");
}
std::vector<std::string> FakePower::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

Result<void> FakeDeepLinks::register_scheme(const std::string& scheme,
                                            const std::filesystem::path& program) {
  if (auto failed = failures.check("register_scheme"); !failed) return failed;
  std::lock_guard lock(mutex_);
  // Registering the same scheme again adds a second entry, so repeated registrations stay visible.
  registrations_.push_back(scheme + " " + program.string());
  return {};
}
std::vector<std::string> FakeDeepLinks::registrations() const {
  std::lock_guard lock(mutex_);
  return registrations_;
}

std::optional<std::string> FakeRegistry::machine_string(const std::string& key,
                                                        const std::string& name) const {
  // Machine values live in their own map, apart from user values, so a string set with
  // set_user_string is not found here. The result can only say present or absent, so no failure is
  // checked.
  std::lock_guard lock(mutex_);
  const auto it = machine_.find({key, name});
  if (it == machine_.end()) return std::nullopt;
  return it->second;
}

Result<void> FakeRegistry::create_user_key(const std::string& key) {
  if (auto failed = failures.check("create_user_key"); !failed) return failed;
  std::lock_guard lock(mutex_);
  // An existing key is kept once, yet the call is still logged: creating "K" twice leaves one key
  // and two "create K" entries in writes().
  if (std::ranges::find(user_keys_, key) == user_keys_.end()) user_keys_.push_back(key);
  writes_.push_back("create " + key);
  return {};
}

Result<void> FakeRegistry::set_user_string(const std::string& key, const std::string& name,
                                           const std::string& data) {
  if (auto failed = failures.check("set_user_string"); !failed) return failed;
  std::lock_guard lock(mutex_);
  // The key must have been created first, under exactly the same text; creating a longer path does
  // not create its parents. A refused write changes neither the values nor the log.
  if (std::ranges::find(user_keys_, key) == user_keys_.end())
    return corvane::fail("the key does not exist");
  user_[{key, name}] = data;
  // The log names the key and the value but leaves out the data; user_values() has that.
  writes_.push_back("set " + key + " " + name);
  return {};
}

void FakeRegistry::set_machine_string(const std::string& key, const std::string& name,
                                      std::string data) {
  // Sets up what machine_string will find, and leaves writes() untouched so that the log shows
  // only user changes.
  std::lock_guard lock(mutex_);
  machine_[{key, name}] = std::move(data);
}

std::map<std::pair<std::string, std::string>, std::string> FakeRegistry::user_values() const {
  std::lock_guard lock(mutex_);
  return user_;
}

std::vector<std::string> FakeRegistry::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

}  // namespace corvane::platform::fake
