// The evdev ioctls libevdev makes on a node, answered for the scripted nodes
// of the fake input system. The test program's own `ioctl` stands in front of
// the C library's: calls on a fake node's descriptor are answered here, every
// other call goes on to the next `ioctl` in line.
#include <dlfcn.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "fake_input.hpp"

namespace padbridge_test {

namespace {

// Set before the service thread starts, cleared after it ended.
std::atomic<FakeInput*> answering_input = nullptr;

// Sets bit `bit` of the bit array `bits` of `size` bytes, if it fits.
void set_bit(unsigned char* bits, std::size_t size, int bit) {
  if (static_cast<std::size_t>(bit / 8) < size) bits[bit / 8] |= 1u << (bit % 8);
}

}  // namespace

FakeInput* FakeInput::answering() {
  return answering_input;
}

void FakeInput::answer_for(FakeInput* input) {
  answering_input = input;
}

std::optional<int> FakeInput::answer_ioctl(int fd, unsigned long request, void* arg) {
  std::lock_guard lock(mutex_);
  if (!readers_.contains(fd)) return std::nullopt;
  const FakeDevice* device = device_of(fd);
  if (device == nullptr) return -1;
  if (_IOC_TYPE(request) != 'E' || _IOC_DIR(request) != _IOC_READ) {
    errno = EINVAL;
    return -1;
  }
  const unsigned nr = _IOC_NR(request);
  const std::size_t size = _IOC_SIZE(request);
  auto* bytes = static_cast<unsigned char*>(arg);
  auto bits = [&](auto fill) {
    std::memset(bytes, 0, size);
    fill();
    return static_cast<int>(size);
  };

  if (request == EVIOCGVERSION) {
    *static_cast<int*>(arg) = EV_VERSION;
    return 0;
  }
  if (request == EVIOCGID) {
    input_id id{};
    id.bustype = BUS_BLUETOOTH;
    std::memcpy(arg, &id, sizeof id);
    return 0;
  }
  if (nr == _IOC_NR(EVIOCGNAME(0))) {
    std::size_t length = std::min(size, device->name.size() + 1);
    std::memcpy(bytes, device->name.c_str(), length);
    return static_cast<int>(length);
  }
  if (nr == _IOC_NR(EVIOCGPHYS(0)) || nr == _IOC_NR(EVIOCGUNIQ(0))) {
    errno = ENOENT;
    return -1;
  }
  if (nr == _IOC_NR(EVIOCGKEY(0))) {
    return bits([&] {
      for (int key : device->pressed) set_bit(bytes, size, key);
    });
  }
  if (nr == _IOC_NR(EVIOCGPROP(0)) || nr == _IOC_NR(EVIOCGLED(0)) || nr == _IOC_NR(EVIOCGSND(0)) ||
      nr == _IOC_NR(EVIOCGSW(0))) {
    return bits([] {});
  }
  if (nr == _IOC_NR(EVIOCGBIT(0, 0))) {
    return bits([&] {
      set_bit(bytes, size, EV_SYN);
      set_bit(bytes, size, EV_KEY);
      if (!device->axes.empty()) set_bit(bytes, size, EV_ABS);
    });
  }
  if (nr == _IOC_NR(EVIOCGBIT(EV_KEY, 0))) {
    return bits([&] {
      for (int key = 0; key <= KEY_MAX; ++key) set_bit(bytes, size, key);
    });
  }
  if (nr == _IOC_NR(EVIOCGBIT(EV_ABS, 0))) {
    return bits([&] {
      for (const FakeAxis& axis : device->axes) set_bit(bytes, size, axis.code);
    });
  }
  if (nr > _IOC_NR(EVIOCGBIT(0, 0)) && nr <= _IOC_NR(EVIOCGBIT(EV_MAX, 0))) {
    return bits([] {});
  }
  if (nr >= _IOC_NR(EVIOCGABS(0)) && nr <= _IOC_NR(EVIOCGABS(ABS_MAX))) {
    const int code = static_cast<int>(nr - _IOC_NR(EVIOCGABS(0)));
    for (const FakeAxis& axis : device->axes) {
      if (axis.code != code) continue;
      input_absinfo info{};
      info.value = axis.value;
      info.minimum = axis.minimum;
      info.maximum = axis.maximum;
      std::memcpy(arg, &info, std::min(size, sizeof info));
      return 0;
    }
  }
  errno = EINVAL;
  return -1;
}

}  // namespace padbridge_test

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
  va_list arguments;
  va_start(arguments, request);
  void* arg = va_arg(arguments, void*);
  va_end(arguments);
  if (padbridge_test::FakeInput* input = padbridge_test::FakeInput::answering()) {
    if (std::optional<int> answer = input->answer_ioctl(fd, request, arg)) return *answer;
  }
  using ioctl_call = int (*)(int, unsigned long, ...);
  static const auto next_ioctl = reinterpret_cast<ioctl_call>(dlsym(RTLD_NEXT, "ioctl"));
  return next_ioctl(fd, request, arg);
}
