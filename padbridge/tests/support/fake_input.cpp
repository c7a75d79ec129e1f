#include "fake_input.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace padbridge_test {

namespace {
constexpr auto kInputWaitGuard = std::chrono::seconds(30);
}

FakeDevice pad_with(std::vector<FakeAxis> extra_axes) {
  FakeDevice pad{
      "GameSir-Nova 2 Lite",
      {{ABS_X, 128, 0, 255}, {ABS_Y, 128, 0, 255}, {ABS_HAT0X, 0, -1, 1}, {ABS_HAT0Y, 0, -1, 1}}};
  pad.axes.insert(pad.axes.end(), extra_axes.begin(), extra_axes.end());
  return pad;
}

input_event event_of(int type, int code, int value) {
  input_event event{};
  event.type = static_cast<__u16>(type);
  event.code = static_cast<__u16>(code);
  event.value = value;
  return event;
}

input_event key_event(int code, int value) {
  return event_of(EV_KEY, code, value);
}
input_event abs_event(int code, int value) {
  return event_of(EV_ABS, code, value);
}
input_event syn_event(int code) {
  return event_of(EV_SYN, code, 0);
}

FakeInput::FakeInput(const std::filesystem::path& dev_root)
    : InputSystem(dev_root.c_str()), root_(dev_root) {
  std::filesystem::create_directories(root_ / "input");
  answer_for(this);
}

FakeInput::~FakeInput() {
  if (answering() == this) answer_for(nullptr);
  for (auto& [fd, reader] : readers_) {
    ::close(fd);
    if (reader.write_fd >= 0) ::close(reader.write_fd);
  }
  if (uinput_fd_ >= 0) ::close(uinput_fd_);
}

std::filesystem::path FakeInput::node_file(int number) const {
  return root_ / "input" / ("event" + std::to_string(number));
}

void FakeInput::plug(int number, FakeDevice device) {
  std::lock_guard lock(mutex_);
  devices_[number] = std::move(device);
  std::ofstream(node_file(number)).flush();
}

void FakeInput::unplug(int number) {
  std::lock_guard lock(mutex_);
  std::filesystem::remove(node_file(number));
  devices_.erase(number);
  for (auto& [fd, reader] : readers_) {
    if (reader.node == number && reader.write_fd >= 0) {
      ::close(reader.write_fd);
      reader.write_fd = -1;
    }
  }
}

void FakeInput::take_in(FakeDevice& device, const std::vector<input_event>& events) {
  for (const input_event& event : events) {
    if (event.type == EV_KEY) {
      if (event.value != 0) {
        device.pressed.insert(event.code);
      } else {
        device.pressed.erase(event.code);
      }
    } else if (event.type == EV_ABS) {
      for (FakeAxis& axis : device.axes) {
        if (axis.code == event.code) axis.value = event.value;
      }
    }
  }
}

void FakeInput::write_to_readers(int number, const std::vector<input_event>& events) {
  for (auto& [fd, reader] : readers_) {
    if (reader.node != number || reader.write_fd < 0) continue;
    const char* bytes = reinterpret_cast<const char*>(events.data());
    std::size_t left = events.size() * sizeof(input_event);
    while (left > 0) {
      ssize_t written = ::write(reader.write_fd, bytes, left);
      if (written <= 0) break;
      bytes += written;
      left -= static_cast<std::size_t>(written);
    }
  }
}

void FakeInput::send(int number, const std::vector<input_event>& events) {
  std::lock_guard lock(mutex_);
  auto device = devices_.find(number);
  if (device != devices_.end()) take_in(device->second, events);
  write_to_readers(number, events);
}

void FakeInput::overflow(int number, const std::vector<input_event>& lost) {
  std::lock_guard lock(mutex_);
  auto device = devices_.find(number);
  if (device != devices_.end()) take_in(device->second, lost);
  write_to_readers(number, {syn_event(SYN_DROPPED)});
}

void FakeInput::provide_uinput() {
  std::ofstream(root_ / "uinput").flush();
}

void FakeInput::refuse_create(int error) {
  std::lock_guard lock(mutex_);
  create_error_ = error;
}

std::vector<std::string> FakeInput::journal() const {
  std::lock_guard lock(mutex_);
  return journal_;
}

std::vector<FakeController> FakeInput::controllers() const {
  std::lock_guard lock(mutex_);
  return controllers_;
}

template <class Ready>
bool FakeInput::wait(Ready ready) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, kInputWaitGuard, ready);
}

bool FakeInput::wait_journal(const std::string& entry) {
  return wait([&] {
    for (const std::string& line : journal_) {
      if (line == entry) return true;
    }
    return false;
  });
}

bool FakeInput::wait_events(std::size_t count) {
  return wait([&] { return !controllers_.empty() && controllers_.back().events.size() >= count; });
}

void FakeInput::note(std::string entry) {
  journal_.push_back(std::move(entry));
  changed_.notify_all();
}

const FakeDevice* FakeInput::device_of(int fd) const {
  auto reader = readers_.find(fd);
  if (reader == readers_.end()) {
    errno = EBADF;
    return nullptr;
  }
  auto device = devices_.find(reader->second.node);
  if (device == devices_.end()) {
    errno = ENODEV;
    return nullptr;
  }
  return &device->second;
}

int FakeInput::open_node(const char* path) {
  char host[PATH_MAX];
  if (!host_path(path, host)) return -1;
  std::lock_guard lock(mutex_);
  if (access(host, F_OK) != 0) return -1;
  int number = -1;
  if (std::sscanf(path, "/dev/input/event%d", &number) != 1 || !devices_.contains(number)) {
    errno = ENXIO;
    return -1;
  }
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return -1;
  fcntl(ends[0], F_SETFL, O_NONBLOCK);
  readers_[ends[0]] = Reader{number, ends[1]};
  note(std::string("open ") + path);
  return ends[0];
}

int FakeInput::device_name(int fd, char* name, std::size_t size) {
  std::lock_guard lock(mutex_);
  const FakeDevice* device = device_of(fd);
  if (device == nullptr) return -1;
  std::size_t length = std::min(size, device->name.size() + 1);
  std::memcpy(name, device->name.c_str(), length);
  return static_cast<int>(length);
}

int FakeInput::abs_bits(int fd, std::uint64_t& bits) {
  std::lock_guard lock(mutex_);
  const FakeDevice* device = device_of(fd);
  if (device == nullptr) return -1;
  bits = 0;
  for (const FakeAxis& axis : device->axes) bits |= std::uint64_t{1} << axis.code;
  return sizeof bits;
}

int FakeInput::abs_info(int fd, int code, input_absinfo& info) {
  std::lock_guard lock(mutex_);
  const FakeDevice* device = device_of(fd);
  if (device == nullptr) return -1;
  for (const FakeAxis& axis : device->axes) {
    if (axis.code == code) {
      info = input_absinfo{};
      info.value = axis.value;
      info.minimum = axis.minimum;
      info.maximum = axis.maximum;
      return 0;
    }
  }
  errno = EINVAL;
  return -1;
}

int FakeInput::grab(int fd, int on) {
  std::lock_guard lock(mutex_);
  const FakeDevice* device = device_of(fd);
  if (device == nullptr) return -1;
  std::string path = "/dev/input/event" + std::to_string(readers_.at(fd).node);
  if (device->grab_error != 0) {
    errno = device->grab_error;
    return -1;
  }
  note("grab " + path + " " + std::to_string(on));
  return 0;
}

void FakeInput::close_node(int fd) {
  std::lock_guard lock(mutex_);
  auto reader = readers_.find(fd);
  if (reader == readers_.end()) return;
  note("close /dev/input/event" + std::to_string(reader->second.node));
  if (reader->second.write_fd >= 0) ::close(reader->second.write_fd);
  ::close(fd);
  readers_.erase(reader);
}

FakeController* FakeInput::controller_of(int fd) {
  if (fd != uinput_fd_ || controllers_.empty()) {
    errno = EBADF;
    return nullptr;
  }
  return &controllers_.back();
}

int FakeInput::uinput_open() {
  char host[PATH_MAX];
  if (!host_path("/dev/uinput", host)) return -1;
  int fd = ::open(host, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  std::lock_guard lock(mutex_);
  uinput_fd_ = fd;
  controllers_.emplace_back();
  return fd;
}

int FakeInput::uinput_enable(int fd, unsigned long request, int code) {
  std::lock_guard lock(mutex_);
  FakeController* controller = controller_of(fd);
  if (controller == nullptr) return -1;
  if (request == UI_SET_EVBIT) {
    controller->event_types.push_back(code);
  } else if (request == UI_SET_KEYBIT) {
    controller->keys.push_back(code);
  } else if (request != UI_SET_ABSBIT) {
    errno = EINVAL;
    return -1;
  }
  return 0;
}

int FakeInput::uinput_axis_setup(int fd, const uinput_abs_setup& axis) {
  std::lock_guard lock(mutex_);
  FakeController* controller = controller_of(fd);
  if (controller == nullptr) return -1;
  controller->axes.push_back(axis);
  return 0;
}

int FakeInput::uinput_dev_setup(int fd, const uinput_setup& setup) {
  std::lock_guard lock(mutex_);
  FakeController* controller = controller_of(fd);
  if (controller == nullptr) return -1;
  controller->setup = setup;
  return 0;
}

int FakeInput::uinput_create(int fd) {
  std::lock_guard lock(mutex_);
  FakeController* controller = controller_of(fd);
  if (controller == nullptr) return -1;
  if (create_error_ != 0) {
    errno = create_error_;
    return -1;
  }
  controller->created = true;
  note("uinput create");
  return 0;
}

int FakeInput::uinput_destroy(int fd) {
  std::lock_guard lock(mutex_);
  FakeController* controller = controller_of(fd);
  if (controller == nullptr) return -1;
  controller->destroyed = true;
  note("uinput destroy");
  return 0;
}

ssize_t FakeInput::uinput_write(int fd, const input_event& event) {
  std::lock_guard lock(mutex_);
  FakeController* controller = controller_of(fd);
  if (controller == nullptr) return -1;
  controller->events.push_back(event);
  changed_.notify_all();
  return sizeof event;
}

void FakeInput::uinput_close(int fd) {
  std::lock_guard lock(mutex_);
  if (fd != uinput_fd_) return;
  note("uinput close");
  ::close(fd);
  uinput_fd_ = -1;
}

}  // namespace padbridge_test
