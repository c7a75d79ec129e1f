#pragma once
// The program's framework on Linux: the Linux platform layer built from the
// application's configuration, the single-instance check during the build,
// the set-up hook at the loop's start, and the loop, which ends when the last
// window is gone. Main thread only.

#include <memory>
#include <optional>

#include "corvane/platform/linux/linux_desktop.hpp"
#include "corvane/shell/startup.hpp"

namespace corvane::app {

class LinuxFramework final : public shell::Framework {
 public:
  Result<void> build(shell::Application& app) override;
  void run(shell::Application& app) override;

 private:
  std::unique_ptr<platform::linux_desktop::LinuxDesktop> desktop_;
  std::optional<platform::Desktop> desktop_services_;
};

}  // namespace corvane::app
