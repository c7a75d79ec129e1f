#pragma once
// The sound bank's folders as the player needs them: listed once, and again
// only after the bank changed (a kernel watch on the bank and its folders
// says so), so that a sound request reads no folder.
//
// Owned and called by the player on the control thread only. A bank or
// folder that is missing or cannot be listed holds nothing; a bank that
// appears later is found on a later call.
#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "zorl/owned_fd.hpp"

namespace gaitd::sound {

class ClipBank {
 public:
  explicit ClipBank(std::filesystem::path bank);

  const std::filesystem::path& path() const { return bank_; }
  // The clips of `tag` (files with the extension "wav"), sorted by file
  // name in byte order.
  const std::vector<std::filesystem::path>& clips(std::string_view tag);
  // Every entry name of `tag`'s folder, sorted in byte order.
  const std::vector<std::string>& names(std::string_view tag);
  // How many times the bank was listed: a diagnostic.
  std::size_t listings() const { return listings_; }

 private:
  struct Folder {
    std::vector<std::filesystem::path> clips;
    std::vector<std::string> names;
  };
  const Folder& folder(std::string_view tag);
  void relist();

  std::filesystem::path bank_;
  zorl::OwnedFd watch_;
  bool bank_watched_ = false;
  bool stale_ = true;
  std::size_t listings_ = 0;
  std::map<std::string, Folder, std::less<>> folders_;
};

// The nanoseconds of the wall clock's current second, modulo `count` (at
// least 1): how a clip or a ride is picked among several.
std::size_t wall_clock_pick(std::size_t count);

}  // namespace gaitd::sound
