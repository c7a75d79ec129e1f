#include "x11_input_master.hpp"

#include <X11/extensions/XInput2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "x_error_trap.hpp"

namespace corvane::platform::linux_desktop {

namespace {

constexpr std::string_view master_prefix = "corvane-";

}  // namespace

void remove_master(Display* display, int master_pointer) {
  XIRemoveMasterInfo remove{};
  remove.type = XIRemoveMaster;
  remove.deviceid = master_pointer;
  remove.return_mode = XIFloating;
  XIChangeHierarchy(display, reinterpret_cast<XIAnyHierarchyChangeInfo*>(&remove), 1);
  (void)failed_since_last(display);
}

namespace {

// Masters outlive the client that added them: those of copies of the
// program that are gone are removed before a new one is added.
void remove_stale_masters(Display* display) {
  int count = 0;
  XIDeviceInfo* info = XIQueryDevice(display, XIAllMasterDevices, &count);
  std::vector<int> stale;
  for (int i = 0; i < count; ++i) {
    const std::string_view name = info[i].name;
    if (info[i].use != XIMasterPointer || !name.starts_with(master_prefix)) continue;
    const std::string pid(name.substr(master_prefix.size(), name.find(' ') - master_prefix.size()));
    struct stat entry {};
    if (pid.find_first_not_of("0123456789") == std::string::npos && !pid.empty() &&
        stat(("/proc/" + pid).c_str(), &entry) != 0)
      stale.push_back(info[i].deviceid);
  }
  if (info) XIFreeDeviceInfo(info);
  for (const int master : stale) remove_master(display, master);
}

}  // namespace

InjectionDevices add_input_master(Display* display) {
  int opcode = 0, event = 0, error = 0;
  int major = 2, minor = 2;
  InjectionDevices devices;
  if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error) ||
      XIQueryVersion(display, &major, &minor) != Success)
    return devices;
  remove_stale_masters(display);
  const std::string name = std::string(master_prefix) + std::to_string(getpid());
  XIAddMasterInfo add{};
  add.type = XIAddMaster;
  add.name = const_cast<char*>(name.c_str());
  add.send_core = True;
  add.enable = True;
  XIChangeHierarchy(display, reinterpret_cast<XIAnyHierarchyChangeInfo*>(&add), 1);
  if (failed_since_last(display)) return devices;
  int count = 0;
  XIDeviceInfo* info = XIQueryDevice(display, XIAllDevices, &count);
  for (int i = 0; i < count; ++i) {
    const std::string device = info[i].name;
    if (device == name + " pointer") devices.master_pointer = info[i].deviceid;
    if (device == name + " keyboard") devices.master_keyboard = info[i].deviceid;
    if (device == name + " XTEST pointer") devices.xtest_pointer = info[i].deviceid;
    if (device == name + " XTEST keyboard") devices.xtest_keyboard = info[i].deviceid;
  }
  if (info) XIFreeDeviceInfo(info);
  if (devices.master_keyboard != 0) {
    XISetFocus(display, devices.master_keyboard, None, CurrentTime);
    (void)failed_since_last(display);
  }
  return devices;
}

}  // namespace corvane::platform::linux_desktop
