#pragma once
// A granted built-in command that only another system's windows can carry
// out: it answers "<command> is not available on this system".

#include <string>

#include "corvane/platform/bridge.hpp"

namespace corvane::shell {

inline platform::Command unavailable_command(const std::string& group, const std::string& name) {
  return {"plugin:" + group + "|" + name,
          {},
          [name](const platform::Invocation&, platform::Reply reply) {
            reply.reject(name + " is not available on this system");
          }};
}

}  // namespace corvane::shell
