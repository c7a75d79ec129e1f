#include "corvane/update/process_start.hpp"

#include <spawn.h>

#include <cstdlib>
#include <system_error>

#include "corvane/platform/desktop.hpp"

extern char** environ;

namespace corvane::update {

Result<void> start_detached_process(const std::filesystem::path& program,
                                    const std::vector<std::string>& args) {
  std::vector<std::string> words{program.string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  const int failed = posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (failed != 0) return corvane::fail(std::generic_category().message(failed));
  return {};
}

void request_application_exit(shell::Application& app) {
  const auto close_all = [&app] {
    const auto windows = app.desktop->windows.all();
    if (windows.empty()) std::exit(0);
    for (const auto& window : windows) (void)window->destroy();
  };
  if (!app.desktop || !app.desktop->loop.run_on_ui(close_all)) std::exit(0);
}

}  // namespace corvane::update
