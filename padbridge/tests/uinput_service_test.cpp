// End to end on a machine with a usable /dev/uinput: a pad made through
// uinput under the gamepad's name is bridged by the real input system, and
// its button comes out of the virtual controller's own event node. Elsewhere
// (build machines, containers) it skips and says why.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "fake_input.hpp"
#include "padbridge/linux_input.hpp"
#include "service_run.hpp"

namespace padbridge_test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kGuard = std::chrono::seconds(30);

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

void enable_axis(int fd, int code, int min, int max, int value) {
  ioctl(fd, UI_SET_ABSBIT, code);
  uinput_abs_setup axis{};
  axis.code = static_cast<__u16>(code);
  axis.absinfo.minimum = min;
  axis.absinfo.maximum = max;
  axis.absinfo.value = value;
  ioctl(fd, UI_ABS_SETUP, &axis);
}

void write_event(int fd, int type, int code, int value) {
  input_event event = event_of(type, code, value);
  EXPECT_EQ(write(fd, &event, sizeof event), static_cast<ssize_t>(sizeof event));
}

// The event node number of the uinput device on `fd`, once its node is in
// /dev/input; -1 when it does not show up.
int event_number(int fd) {
  char sysname[64] = {};
  if (ioctl(fd, UI_GET_SYSNAME(sizeof sysname - 1), sysname) < 0) return -1;
  std::filesystem::path device = std::filesystem::path("/sys/devices/virtual/input") / sysname;
  for (auto until = Clock::now() + std::chrono::seconds(5); Clock::now() < until;
       std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(device, error)) {
      std::string name = entry.path().filename();
      if (name.rfind("event", 0) != 0) continue;
      if (std::filesystem::exists("/dev/input/" + name)) return std::stoi(name.substr(5));
    }
  }
  return -1;
}

// The node named `wanted` under /dev/input, opened for reading; -1 if none
// shows up within the guard time.
int open_named(const std::string& wanted) {
  for (auto until = Clock::now() + kGuard; Clock::now() < until;
       std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/input", error)) {
      if (entry.path().filename().string().rfind("event", 0) != 0) continue;
      int fd = open(entry.path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) continue;
      char name[256] = {};
      if (ioctl(fd, EVIOCGNAME(sizeof name - 1), name) >= 0 && wanted == name) return fd;
      close(fd);
    }
  }
  return -1;
}

// Whether `fd` delivers EV_KEY `code` with `value` within the guard time.
bool delivers_key(int fd, int code, int value) {
  for (auto until = Clock::now() + kGuard; Clock::now() < until;) {
    pollfd entry{fd, POLLIN, 0};
    if (poll(&entry, 1, 100) <= 0) continue;
    input_event event{};
    while (read(fd, &event, sizeof event) == static_cast<ssize_t>(sizeof event)) {
      if (event.type == EV_KEY && event.code == code && event.value == value) return true;
    }
  }
  return false;
}

TEST(UinputEndToEnd, APadMadeThroughUinputComesOutOfTheVirtualController) {
  Descriptor source(open("/dev/uinput", O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  if (source.get() < 0) {
    GTEST_SKIP() << "no usable /dev/uinput on this machine: " << std::strerror(errno);
  }
  ioctl(source.get(), UI_SET_EVBIT, EV_KEY);
  ioctl(source.get(), UI_SET_KEYBIT, BTN_A);
  ioctl(source.get(), UI_SET_EVBIT, EV_ABS);
  enable_axis(source.get(), ABS_X, 0, 255, 128);
  enable_axis(source.get(), ABS_Y, 0, 255, 128);
  enable_axis(source.get(), ABS_Z, 0, 255, 128);
  enable_axis(source.get(), ABS_RZ, 0, 255, 128);
  enable_axis(source.get(), ABS_BRAKE, 0, 1023, 0);
  enable_axis(source.get(), ABS_GAS, 0, 1023, 0);
  uinput_setup setup{};
  setup.id.bustype = BUS_BLUETOOTH;
  std::snprintf(setup.name, sizeof setup.name, "GameSir-Nova 2 Lite");
  if (ioctl(source.get(), UI_DEV_SETUP, &setup) < 0 || ioctl(source.get(), UI_DEV_CREATE) < 0) {
    GTEST_SKIP() << "uinput refuses to make a device here: " << std::strerror(errno);
  }
  int number = event_number(source.get());
  if (number < 0 || number >= 96) {
    GTEST_SKIP() << "the pad made through uinput has no event node below 96 here";
  }

  padbridge::LinuxInput system;
  {
    ServiceRun run(system);
    ASSERT_TRUE(run.wait_for("GameSir Xbox bridge active: "));
    Descriptor xbox(open_named("Xbox 360 Controller (GameSir Nova 2 Lite)"));
    ASSERT_GE(xbox.get(), 0) << "the virtual controller's node";

    write_event(source.get(), EV_KEY, BTN_A, 1);
    write_event(source.get(), EV_SYN, SYN_REPORT, 0);
    EXPECT_TRUE(delivers_key(xbox.get(), BTN_A, 1));

    run.stop();
    EXPECT_EQ(run.wait_exit(), 0);
    EXPECT_EQ(run.count("GameSir disconnected"), 0);
  }
  ioctl(source.get(), UI_DEV_DESTROY);
}

}  // namespace
}  // namespace padbridge_test
