#include "gaitd/sound/clip_bank.hpp"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "gaitd/seam/sound_bank.hpp"

namespace gaitd::sound {
namespace {

namespace fs = std::filesystem;

// What changes a listing; a file's contents do not.
constexpr std::uint32_t LISTING_CHANGES = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                          IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Reads every pending event; true when there was any.
bool drain(int fd) {
  alignas(inotify_event) char events[4096];
  bool any = false;
  for (;;) {
    const ssize_t got = ::read(fd, events, sizeof events);
    if (got > 0) {
      any = true;
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    return any;
  }
}

}  // namespace

ClipBank::ClipBank(fs::path bank)
    : bank_(std::move(bank)), watch_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

const std::vector<fs::path>& ClipBank::clips(std::string_view tag) {
  return folder(tag).clips;
}

const std::vector<std::string>& ClipBank::names(std::string_view tag) {
  return folder(tag).names;
}

const ClipBank::Folder& ClipBank::folder(std::string_view tag) {
  if (!watch_) {
    // No kernel watch to be had: nothing tells of a change, so look each time.
    stale_ = true;
  } else {
    if (!bank_watched_ && ::inotify_add_watch(watch_.get(), bank_.c_str(), LISTING_CHANGES) >= 0) {
      bank_watched_ = true;
      stale_ = true;
    }
    if (drain(watch_.get())) stale_ = true;
  }
  if (stale_) relist();
  static const Folder none;
  const auto found = folders_.find(tag);
  return found == folders_.end() ? none : found->second;
}

void ClipBank::relist() {
  stale_ = false;
  ++listings_;
  folders_.clear();
  std::error_code error;
  for (fs::directory_iterator it(bank_, error), end; !error && it != end; it.increment(error)) {
    std::error_code kind;
    if (!it->is_directory(kind)) continue;
    // Watched before it is listed: a file added meanwhile is seen next time.
    if (watch_) ::inotify_add_watch(watch_.get(), it->path().c_str(), LISTING_CHANGES);
    Folder folder;
    std::error_code inner;
    for (fs::directory_iterator entry(it->path(), inner), last; !inner && entry != last;
         entry.increment(inner)) {
      folder.names.push_back(entry->path().filename().string());
      if (sound_bank::is_clip(entry->path())) folder.clips.push_back(entry->path());
    }
    std::ranges::sort(folder.names);
    std::ranges::sort(folder.clips, {},
                      [](const fs::path& clip) { return clip.filename().string(); });
    folders_.emplace(it->path().filename().string(), std::move(folder));
  }
  // A bank that went away must be watched again once it is back.
  if (error || !fs::exists(bank_, error)) bank_watched_ = false;
}

std::size_t wall_clock_pick(std::size_t count) {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch.count() < 0 || count == 0) return 0;
  const auto nanos =
      std::chrono::duration_cast<std::chrono::nanoseconds>(
          since_epoch - std::chrono::duration_cast<std::chrono::seconds>(since_epoch))
          .count();
  return static_cast<std::size_t>(nanos) % count;
}

}  // namespace gaitd::sound
