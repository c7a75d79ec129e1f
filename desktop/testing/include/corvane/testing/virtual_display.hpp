#pragma once
// A private X server (Xvfb) for tests that open real windows. It picks a
// free display number itself, points DISPLAY at it for this process and
// ends with the object. The test thread owns it.

#include <string>
#include <sys/types.h>

#include "corvane/error.hpp"

namespace corvane::testing {

class VirtualDisplay {
 public:
  static Result<VirtualDisplay> start(int width = 1280, int height = 1024);
  VirtualDisplay(VirtualDisplay&& other) noexcept;
  VirtualDisplay& operator=(VirtualDisplay&&) = delete;
  ~VirtualDisplay();
  const std::string& name() const { return name_; }

 private:
  VirtualDisplay(pid_t server, std::string name) : server_(server), name_(std::move(name)) {}
  pid_t server_ = -1;
  std::string name_;
};

}  // namespace corvane::testing
