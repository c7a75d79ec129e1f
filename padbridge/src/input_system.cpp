/*
 * Translates "/dev" paths to the configured device root, so that the same path constants work with
 * another folder in its place.
 */
#include "padbridge/input_system.hpp"

#include <sys/inotify.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace padbridge {

InputSystem::InputSystem(const char* dev_root) {
  std::snprintf(dev_root_, sizeof dev_root_, "%s", dev_root);
}

bool InputSystem::host_path(const char* path, char (&out)[PATH_MAX]) const {
  constexpr char kDev[] = "/dev";
  constexpr std::size_t kDevLength = sizeof kDev - 1;
  int written;
  // The character after the prefix must end the path or be a slash: with root "/tmp/x",
  // "/dev/input" becomes "/tmp/x/input", while "/device" stays as it is.
  if (std::strncmp(path, kDev, kDevLength) == 0 &&
      (path[kDevLength] == '\0' || path[kDevLength] == '/')) {
    written = std::snprintf(out, sizeof out, "%s%s", dev_root_, path + kDevLength);
  } else {
    written = std::snprintf(out, sizeof out, "%s", path);
  }
  // A cut path could name another file, so it is refused with errno set for the caller's message.
  if (written < 0 || static_cast<std::size_t>(written) >= sizeof out) {
    errno = ENAMETOOLONG;
    return false;
  }
  return true;
}

int InputSystem::add_watch(int inotify_fd, const char* path, std::uint32_t mask) const {
  char host[PATH_MAX];
  if (!host_path(path, host)) return -1;
  return inotify_add_watch(inotify_fd, host, mask);
}

}  // namespace padbridge
