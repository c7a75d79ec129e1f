#pragma once
// The input system calls the bridge makes, behind one seam: evdev nodes
// (open, name, axis bits and ranges, grab, close), the uinput device
// (open, set-up, create, write, destroy, close) and inotify watches.
//
// Every path the bridge names is a "/dev/..." path; the seam maps it onto its
// device root, so the bridge's messages always show the robot's paths while a
// test points the root at a temporary folder. `LinuxInput` makes the real
// calls; a test backend presents scripted nodes and records the controller.
// The events of an open node are read by libevdev on its descriptor
// (`EventReader`), so a backend's descriptors answer read, poll and the evdev
// ioctls.
//
// Each call has the shape of the system call it stands for: -1 with errno set
// on failure. A backend is used from one thread at a time.
#include <linux/input.h>
#include <linux/uinput.h>
#include <sys/types.h>

#include <climits>
#include <cstddef>
#include <cstdint>

namespace padbridge {

class InputSystem {
 public:
  // `dev_root` stands where "/dev" stands on the robot.
  explicit InputSystem(const char* dev_root);
  virtual ~InputSystem() = default;
  InputSystem(const InputSystem&) = delete;
  InputSystem& operator=(const InputSystem&) = delete;

  // Where "/dev/..." `path` is under the device root, into `out`; false (and
  // ENAMETOOLONG) when it does not fit. Paths outside "/dev" stay as they are.
  bool host_path(const char* path, char (&out)[PATH_MAX]) const;

  // inotify_add_watch on the mapped `path`.
  int add_watch(int inotify_fd, const char* path, std::uint32_t mask) const;

  // An evdev node, opened read-only, non-blocking and close-on-exec.
  virtual int open_node(const char* path) = 0;
  // EVIOCGNAME: the device name, at most `size` bytes.
  virtual int device_name(int fd, char* name, std::size_t size) = 0;
  // EVIOCGBIT for EV_ABS into one 64-bit word.
  virtual int abs_bits(int fd, std::uint64_t& bits) = 0;
  // EVIOCGABS for `code`.
  virtual int abs_info(int fd, int code, input_absinfo& info) = 0;
  // EVIOCGRAB with 1 (take) or 0 (release).
  virtual int grab(int fd, int on) = 0;
  virtual void close_node(int fd) = 0;

  // "/dev/uinput", opened write-only, non-blocking and close-on-exec.
  virtual int uinput_open() = 0;
  // UI_SET_EVBIT, UI_SET_KEYBIT or UI_SET_ABSBIT with `code`.
  virtual int uinput_enable(int fd, unsigned long request, int code) = 0;
  virtual int uinput_axis_setup(int fd, const uinput_abs_setup& axis) = 0;
  virtual int uinput_dev_setup(int fd, const uinput_setup& setup) = 0;
  virtual int uinput_create(int fd) = 0;
  virtual int uinput_destroy(int fd) = 0;
  virtual ssize_t uinput_write(int fd, const input_event& event) = 0;
  virtual void uinput_close(int fd) = 0;

 private:
  char dev_root_[PATH_MAX];
};

}  // namespace padbridge
