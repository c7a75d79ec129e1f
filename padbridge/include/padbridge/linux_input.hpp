#pragma once
// The real input system: evdev ioctls on the nodes, the uinput device and
// plain reads and writes, under a device root ("/dev" on the robot).
#include "padbridge/input_system.hpp"

namespace padbridge {

class LinuxInput final : public InputSystem {
 public:
  explicit LinuxInput(const char* dev_root = "/dev") : InputSystem(dev_root) {}

  int open_node(const char* path) override;
  int device_name(int fd, char* name, std::size_t size) override;
  int abs_bits(int fd, std::uint64_t& bits) override;
  int abs_info(int fd, int code, input_absinfo& info) override;
  int grab(int fd, int on) override;
  void close_node(int fd) override;

  int uinput_open() override;
  int uinput_enable(int fd, unsigned long request, int code) override;
  int uinput_axis_setup(int fd, const uinput_abs_setup& axis) override;
  int uinput_dev_setup(int fd, const uinput_setup& setup) override;
  int uinput_create(int fd) override;
  int uinput_destroy(int fd) override;
  ssize_t uinput_write(int fd, const input_event& event) override;
  void uinput_close(int fd) override;

 private:
  int open_mapped(const char* path, int flags) const;
};

}  // namespace padbridge
