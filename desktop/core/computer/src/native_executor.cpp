#include "corvane/computer/native_executor.hpp"

namespace corvane::computer {

Result<nlohmann::json> DesktopExecutor::observe(ComputerState& state, std::string_view app_id,
                                                std::string_view task_id,
                                                std::string_view session_id,
                                                std::uint64_t connection_generation) {
  auto observation = native::observe_window(cache_, desktop_, state,
                                            {.app_id = std::string(app_id),
                                             .task_id = std::string(task_id),
                                             .session_id = std::string(session_id),
                                             .connection_generation = connection_generation});
  if (!observation) return std::unexpected(observation.error());
  return observation_json(*observation);
}

Result<nlohmann::json> DesktopExecutor::dispatch(ComputerState& state,
                                                 const DispatchRequest& request,
                                                 ExecutionPhase& phase) {
  return native::dispatch_action(
      {.desktop = desktop_, .state = state, .cache = cache_, .overlay = overlay_, .clock = clock_},
      request, phase);
}

SessionStarter desktop_session(platform::ComputerDesktop& desktop, OverlayContext* overlay) {
  return [&desktop, overlay]() -> Result<std::unique_ptr<NativeExecutor>> {
    if (auto reached = desktop.connect_element_reader(); !reached)
      return std::unexpected(reached.error());
    return std::make_unique<DesktopExecutor>(desktop, overlay);
  };
}

}  // namespace corvane::computer
