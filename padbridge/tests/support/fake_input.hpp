#pragma once
// A scripted input system for the bridge's tests. Event nodes are files in a
// temporary device root, so the bridge's real inotify watch sees them come and
// go; each open of a node is a pipe whose write end the test holds, so the
// bridge reads and polls real descriptors. The node's name, axes and grab come
// from the script; the virtual controller is recorded instead of made.
// "/dev/uinput" exists when its file does (`provide_uinput`).
//
// libevdev reads the nodes with evdev ioctls of its own, so those are answered
// on the pipes as the kernel would (evdev_ioctls.cpp): every key code is
// declared, and the state the ioctls report follows the events sent.
//
// The bridge calls it from its thread, the test from its own: every member
// takes the one lock.
#include <linux/input.h>
#include <linux/uinput.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "padbridge/input_system.hpp"

namespace padbridge_test {

struct FakeAxis {
  int code;
  int value;
  int minimum;
  int maximum;
};

struct FakeDevice {
  std::string name;
  std::vector<FakeAxis> axes;
  int grab_error = 0;          // the errno of a refused EVIOCGRAB; 0 grants it
  std::set<int> pressed = {};  // the keys held down now, as the node reports them
};

// What the bridge made of one virtual controller.
struct FakeController {
  uinput_setup setup{};
  std::vector<int> event_types;
  std::vector<int> keys;
  std::vector<uinput_abs_setup> axes;
  bool created = false;
  bool destroyed = false;
  std::vector<input_event> events;
};

// A gamepad that reports the left stick and the d-pad, with the extra axes
// given (each with its range and resting value).
FakeDevice pad_with(std::vector<FakeAxis> extra_axes);

input_event event_of(int type, int code, int value);
input_event key_event(int code, int value);
input_event abs_event(int code, int value);
input_event syn_event(int code = SYN_REPORT);

class FakeInput final : public padbridge::InputSystem {
 public:
  // `dev_root` stands for "/dev"; its "input" folder is made here.
  explicit FakeInput(const std::filesystem::path& dev_root);
  ~FakeInput() override;

  // "/dev/input/event<number>" appears.
  void plug(int number, FakeDevice device);
  // The node's file goes, and every reader of it is hung up.
  void unplug(int number);
  // The node's state takes in the events, and they are written to every
  // open reader of the node.
  void send(int number, const std::vector<input_event>& events);
  // The readers' queues overflow while `lost` happens: the node's state takes
  // the events in, but each reader gets only SYN_DROPPED in their place.
  void overflow(int number, const std::vector<input_event>& lost);
  // Creates "/dev/uinput"'s file; without it, opening it fails with ENOENT.
  void provide_uinput();
  // UI_DEV_CREATE fails with `error` from now on.
  void refuse_create(int error);

  // Calls that tell the order of things: "open <path>", "grab <path> 1",
  // "close <path>", "uinput create", "uinput destroy", "uinput close".
  std::vector<std::string> journal() const;
  std::vector<FakeController> controllers() const;
  // Waits until the journal holds `entry` (false after the guard time).
  bool wait_journal(const std::string& entry);
  // Waits until the newest controller holds `count` events.
  bool wait_events(std::size_t count);

  // Answers an evdev ioctl on one of this backend's node descriptors from
  // the scripted device; nothing for any other descriptor.
  std::optional<int> answer_ioctl(int fd, unsigned long request, void* arg);
  // The backend whose descriptors answer ioctls: the newest alive, if any.
  static FakeInput* answering();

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
  struct Reader {
    int node;
    int write_fd;
  };

  std::filesystem::path node_file(int number) const;
  // The device behind an open descriptor; null (errno EBADF or ENODEV) when none.
  const FakeDevice* device_of(int fd) const;
  FakeController* controller_of(int fd);
  static void answer_for(FakeInput* input);
  void note(std::string entry);
  void take_in(FakeDevice& device, const std::vector<input_event>& events);
  void write_to_readers(int number, const std::vector<input_event>& events);
  template <class Ready>
  bool wait(Ready ready);

  std::filesystem::path root_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<int, FakeDevice> devices_;
  std::map<int, Reader> readers_;
  std::vector<FakeController> controllers_;
  int uinput_fd_ = -1;
  int create_error_ = 0;
  std::vector<std::string> journal_;
};

}  // namespace padbridge_test
