#include "xi2_input_watch.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <memory>
#include <thread>

#include "x_error_trap.hpp"

namespace corvane::platform::linux_desktop {
namespace {

// What the watch's thread reads.
struct Reader {
  Reader(Display* display, int opcode, const InjectionDevices& devices, InputWatchHandlers handlers,
         int wake_read, int wake_write)
      : display(display),
        opcode(opcode),
        marked_pointer(devices.xtest_pointer),
        marked_keyboard(devices.xtest_keyboard),
        handlers(std::move(handlers)),
        wake_read(wake_read),
        wake_write(wake_write) {}
  ~Reader() {
    stop_trapping(display);
    // After a lost connection Xlib may not touch it again; the memory goes with the process.
    if (!lost) XCloseDisplay(display);
    close(wake_read);
    close(wake_write);
  }

  void run() {
    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake_read, POLLIN, 0}};
    for (;;) {
      while (!connection_lost(display) && XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        report(event);
      }
      if (!connection_lost(display)) {
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents != 0) return;
        if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) == 0) continue;
      }
      lost = true;
      if (handlers.lost) handlers.lost();
      return;
    }
  }

  void report(XEvent& event) {
    if (event.type != GenericEvent || event.xcookie.extension != opcode ||
        !XGetEventData(display, &event.xcookie))
      return;
    const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
    InputEvent input;
    input.kind = raw->evtype == XI_RawKeyPress || raw->evtype == XI_RawKeyRelease
                     ? InputEvent::Kind::keyboard
                     : InputEvent::Kind::mouse;
    input.plain_move = raw->evtype == XI_RawMotion;
    input.marked =
        raw->sourceid != 0 && (raw->sourceid == marked_pointer || raw->sourceid == marked_keyboard);
    XFreeEventData(display, &event.xcookie);
    if (input.kind == InputEvent::Kind::mouse) {
      Window root = 0, child = 0;
      int x = 0, y = 0, local_x = 0, local_y = 0;
      unsigned int mask = 0;
      if (XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &local_x,
                        &local_y, &mask))
        input.point = {x, y};
    }
    if (handlers.event) handlers.event(input);
  }

  Display* display;
  int opcode;
  int marked_pointer, marked_keyboard;
  InputWatchHandlers handlers;
  int wake_read, wake_write;
  bool lost = false;
};

class Xi2Watch final : public InputWatch {
 public:
  explicit Xi2Watch(std::shared_ptr<Reader> reader) : reader_(std::move(reader)) {
    thread_ = std::thread([reader = reader_] { reader->run(); });
  }
  ~Xi2Watch() override {
    (void)!write(reader_->wake_write, "x", 1);
    thread_.join();
  }

 private:
  std::shared_ptr<Reader> reader_;
  std::thread thread_;
};

}  // namespace

Result<std::unique_ptr<InputWatch>> start_xi2_watch(const InjectionDevices& devices,
                                                    InputWatchHandlers handlers) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return corvane::fail("cannot open the display");
  trap_errors_of(display);
  int opcode = 0, event = 0, error = 0;
  int major = 2, minor = 2;
  const auto give_up = [display](const char* why) -> Result<std::unique_ptr<InputWatch>> {
    stop_trapping(display);
    XCloseDisplay(display);
    return corvane::fail(why);
  };
  if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error) ||
      XIQueryVersion(display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 2))
    return give_up("XInput 2.2 is not available");
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  for (const int type :
       {XI_RawKeyPress, XI_RawKeyRelease, XI_RawButtonPress, XI_RawButtonRelease, XI_RawMotion})
    XISetMask(bits, type);
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
  XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
  if (failed_since_last(display)) return give_up("raw input cannot be watched");
  int wake[2];
  if (pipe2(wake, O_CLOEXEC) != 0) return give_up("no pipe");
  return std::unique_ptr<InputWatch>(std::make_unique<Xi2Watch>(
      std::make_shared<Reader>(display, opcode, devices, std::move(handlers), wake[0], wake[1])));
}

}  // namespace corvane::platform::linux_desktop
