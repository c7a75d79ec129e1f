#include "corvane/update/process_start.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <utility>

#include "corvane/descriptor.hpp"
#include "corvane/platform/desktop.hpp"
#include "corvane/system_text.hpp"

namespace corvane::update {

namespace {

// How often a watched process is looked at; the stop ends the watch at once.
constexpr std::chrono::milliseconds watch_period{200};

// A read-only descriptor of an in-memory file holding `contents`, sealed
// against any change; the writable one is gone, so it can be executed.
Result<Descriptor> sealed_copy(std::string_view contents) {
  Descriptor writable{memfd_create("corvane-installer", MFD_CLOEXEC | MFD_ALLOW_SEALING)};
  if (writable.get() < 0) return corvane::fail(system_text(errno));
  while (!contents.empty()) {
    const ssize_t wrote = write(writable.get(), contents.data(), contents.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return corvane::fail(system_text(wrote < 0 ? errno : EIO));
    contents.remove_prefix(std::size_t(wrote));
  }
  if (fcntl(writable.get(), F_ADD_SEALS,
            F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE) != 0)
    return corvane::fail(system_text(errno));
  const std::string self = "/proc/self/fd/" + std::to_string(writable.get());
  Descriptor readable{open(self.c_str(), O_RDONLY | O_CLOEXEC)};
  if (readable.get() < 0) return corvane::fail(system_text(errno));
  return readable;
}

}  // namespace

Result<std::unique_ptr<platform::Process>> start_sealed_program(
    platform::Processes& processes, const std::filesystem::path& program, std::string_view contents,
    const std::vector<std::string>& args) {
  auto copy = sealed_copy(contents);
  if (!copy) return std::unexpected(copy.error());
  // The child has its own copy of the descriptor once started; this one goes.
  return processes.start({.program = program, .args = args, .program_descriptor = copy->get()});
}

void watch_process(host::Host& app, std::unique_ptr<platform::Process> process,
                   std::function<void(Result<int> status)> ended) {
  // However the watch ends (the stop, or the task dropped unrun), the
  // process is never ended with it.
  struct Watched {
    std::unique_ptr<platform::Process> process;
    ~Watched() { process->release(); }
  };
  auto watched = std::make_shared<Watched>();
  watched->process = std::move(process);
  app.spawn_blocking([&app, watched, ended = std::move(ended)] {
    auto& process = *watched->process;
    while (true) {
      const auto done = process.has_ended();
      if (!done) return ended(std::unexpected(done.error()));
      if (*done) return ended(process.wait());
      if (app.wait_for_stop(watch_period)) return;
    }
  });
}

void request_application_exit(host::Host& app) {
  if (!app.desktop) return;
  (void)app.desktop->loop.run_on_ui([&app] {
    for (const auto& window : app.desktop->windows.all()) (void)window->destroy();
  });
}

}  // namespace corvane::update
