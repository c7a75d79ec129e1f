#pragma once
// The application as start-up leaves it for the set-up hook, over the fakes:
// the generated context with no window made by the framework, the deep-link
// schemes, the fake windows and desktop, and a fixed program path.

#include <memory>

#include "corvane/platform/fake/fake_desktop.hpp"
#include "corvane/shell/embedded_assets.hpp"
#include "corvane/shell/startup.hpp"

namespace corvane::shell {

inline void prepare_for_setup(Application& app, platform::fake::FakeDesktop& fakes,
                              platform::Desktop& desktop) {
  app.context = generated_context(std::make_unique<EmbeddedAssets>());
  for (auto& window : app.context->config.windows) window.create = false;
  app.deep_links.set_schemes(deep_link_schemes(app.context->config));
  app.windows = &fakes.windows;
  app.desktop = &desktop;
  app.program_path = [] { return Result<std::filesystem::path>("/opt/Pelicorn/corvane"); };
}

}  // namespace corvane::shell
