/*
 * Holds the Home pose and firmware position gain taken from a deployment, answering with built-in
 * defaults until they are installed. The free functions share one process-wide HomeAndGains,
 * created on first use, while other callers can keep an instance of their own.
 */
#include "zorl_control/deployment/deployment_home.hpp"

namespace zorl_control::deployment {

// Home is offered first, so a refused Home returns before the gain is touched.
zorl::Result<void> HomeAndGains::install(const io::Joints& home, std::uint8_t firmware_p) {
  if (!home_.offer(home)) return zorl::fail("deployment Home already initialized");
  if (!gains_.offer(firmware_p)) return zorl::fail("deployment gains already initialized");
  return {};
}

io::Joints HomeAndGains::home_pose() const {
  const io::Joints* home = home_.get();
  return home ? *home : DEFAULT_HOME;
}

std::uint8_t HomeAndGains::firmware_p() const {
  const std::uint8_t* p = gains_.get();
  return p ? *p : DEFAULT_FIRMWARE_P;
}

namespace {
HomeAndGains& process_cells() {
  static HomeAndGains cells;
  return cells;
}
}  // namespace

zorl::Result<void> install_home_and_gains(const io::Joints& home, std::uint8_t bam_kp_fw) {
  return process_cells().install(home, bam_kp_fw);
}

io::Joints home_pose() {
  return process_cells().home_pose();
}

std::uint8_t firmware_position_gain() {
  return process_cells().firmware_p();
}

}  // namespace zorl_control::deployment
