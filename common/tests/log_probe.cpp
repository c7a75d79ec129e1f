// Logs one line per level under two targets, for the logging tests to run
// with different environments.
#include "zorl/log.hpp"

int main() {
  for (const char* target : {"zorl_control::bus", "gaitd::api"}) {
    zorl::log::debug(target, "debug line", {{"n", 1}});
    zorl::log::info(target, "info line", {{"path", "/etc/robot/gaitd.toml"}, {"note", "two words"}});
    zorl::log::warn(target, "warn line");
  }
  return 0;
}
