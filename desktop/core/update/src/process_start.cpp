#include "corvane/update/process_start.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "corvane/descriptor.hpp"
#include "corvane/platform/desktop.hpp"
#include "corvane/system_text.hpp"

extern char** environ;

namespace corvane::update {

namespace {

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
  if (fcntl(writable.get(), F_ADD_SEALS, F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE) !=
      0)
    return corvane::fail(system_text(errno));
  const std::string self = "/proc/self/fd/" + std::to_string(writable.get());
  Descriptor readable{open(self.c_str(), O_RDONLY | O_CLOEXEC)};
  if (readable.get() < 0) return corvane::fail(system_text(errno));
  return readable;
}

}  // namespace

Result<void> start_detached_process(const std::filesystem::path& program, std::string_view contents,
                                    const std::vector<std::string>& args) {
  auto copy = sealed_copy(contents);
  if (!copy) return std::unexpected(copy.error());
  std::vector<std::string> words{program.string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // The child keeps the copy open: a script's interpreter reads it by this name.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, copy->get(), copy->get());
  const std::string self = "/proc/self/fd/" + std::to_string(copy->get());
  pid_t child = 0;
  const int failed = posix_spawn(&child, self.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return corvane::fail(system_text(failed));
  return {};
}

void request_application_exit(host::Host& app) {
  const auto close_all = [&app] {
    const auto windows = app.desktop->windows.all();
    if (windows.empty()) std::exit(0);
    for (const auto& window : windows) (void)window->destroy();
  };
  if (!app.desktop || !app.desktop->loop.run_on_ui(close_all)) std::exit(0);
}

}  // namespace corvane::update
