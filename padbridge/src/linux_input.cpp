/*
 * Carries out the input operations as system calls: evdev ioctls for the physical nodes, uinput
 * ioctls and writes for the virtual one. Apart from path mapping on opening, arguments and results
 * pass through unchanged, so a negative result leaves the cause in errno.
 */
#include "padbridge/linux_input.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace padbridge {

int LinuxInput::open_mapped(const char* path, int flags) const {
  char host[PATH_MAX];
  if (!host_path(path, host)) return -1;
  // O_NONBLOCK lets a reader drain a node until EAGAIN instead of hanging on an empty one;
  // O_CLOEXEC keeps the descriptor out of programs started later.
  return ::open(host, flags | O_NONBLOCK | O_CLOEXEC);
}

int LinuxInput::open_node(const char* path) {
  return open_mapped(path, O_RDONLY);
}

int LinuxInput::device_name(int fd, char* name, std::size_t size) {
  return ioctl(fd, EVIOCGNAME(size), name);
}

// The ioctl returns the number of bytes copied, so success is a positive number and callers test
// for a negative one.
int LinuxInput::abs_bits(int fd, std::uint64_t& bits) {
  return ioctl(fd, EVIOCGBIT(EV_ABS, sizeof bits), &bits);
}

int LinuxInput::abs_info(int fd, int code, input_absinfo& info) {
  return ioctl(fd, EVIOCGABS(code), &info);
}

// EVIOCGRAB takes its argument by value: nonzero claims the device's events for this descriptor
// alone, zero gives them back.
int LinuxInput::grab(int fd, int on) {
  return ioctl(fd, EVIOCGRAB, on);
}

void LinuxInput::close_node(int fd) {
  ::close(fd);
}

int LinuxInput::uinput_open() {
  return open_mapped("/dev/uinput", O_WRONLY);
}

// request selects the kind of bit to set, such as UI_SET_KEYBIT, and code the bit itself.
int LinuxInput::uinput_enable(int fd, unsigned long request, int code) {
  return ioctl(fd, request, code);
}

int LinuxInput::uinput_axis_setup(int fd, const uinput_abs_setup& axis) {
  return ioctl(fd, UI_ABS_SETUP, &axis);
}

int LinuxInput::uinput_dev_setup(int fd, const uinput_setup& setup) {
  return ioctl(fd, UI_DEV_SETUP, &setup);
}

int LinuxInput::uinput_create(int fd) {
  return ioctl(fd, UI_DEV_CREATE);
}

int LinuxInput::uinput_destroy(int fd) {
  return ioctl(fd, UI_DEV_DESTROY);
}

ssize_t LinuxInput::uinput_write(int fd, const input_event& event) {
  return ::write(fd, &event, sizeof event);
}

void LinuxInput::uinput_close(int fd) {
  ::close(fd);
}

}  // namespace padbridge
