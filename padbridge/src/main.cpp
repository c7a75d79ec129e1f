// padbridge: the Bluetooth gamepad as a virtual Xbox 360 controller. No
// arguments, no configuration; messages on standard error.
#include <unistd.h>

#include "padbridge/console.hpp"
#include "padbridge/linux_input.hpp"
#include "padbridge/service.hpp"

int main() {
  padbridge::LinuxInput system;
  padbridge::Console console(STDERR_FILENO);
  return padbridge::run_service(system, console);
}
