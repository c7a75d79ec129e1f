#include "zorl_control/policy/ort_runtime.hpp"

#include <dlfcn.h>

#include <cstdlib>
#include <onnxruntime_cxx_api.h>

namespace zorl_control::policy {
namespace {

zorl::Result<void> open_runtime() {
  // Without this the first environment starts the library's telemetry
  // thread, which no release of the environment stops: at exit it ran on
  // into the library's freed statics now and then. A robot sends no usage
  // events either. Set before the library reads it; a setting of the
  // operator's own stays.
  ::setenv("ORT_DISABLE_TELEMETRY", "1", 0);
  const std::string path = ort_dylib_path();
  void* handle = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    return zorl::fail(why != nullptr ? why : "unknown loader error");
  }
  using GetApiBase = const OrtApiBase* (*)();
  auto get_api_base = reinterpret_cast<GetApiBase>(::dlsym(handle, "OrtGetApiBase"));
  if (get_api_base == nullptr) return zorl::fail("the library has no OrtGetApiBase");
  const OrtApi* api = get_api_base()->GetApi(ORT_API_VERSION);
  if (api == nullptr) {
    return zorl::fail("the library does not serve API version " + std::to_string(ORT_API_VERSION));
  }
  Ort::InitApi(api);
  // The handle stays open for the life of the process: sessions live that long.
  return {};
}

}  // namespace

std::string ort_dylib_path() {
  const char* from_env = std::getenv("ORT_DYLIB_PATH");
  if (from_env != nullptr && *from_env != '\0') return from_env;
  return "libonnxruntime.so";
}

const zorl::Result<void>& ort_loadable() {
  static const zorl::Result<void> outcome = open_runtime();
  return outcome;
}

}  // namespace zorl_control::policy
