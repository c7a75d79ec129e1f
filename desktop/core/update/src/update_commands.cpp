#include "corvane/update/update_commands.hpp"

#include <string>
#include <utility>
#include <variant>

#include "corvane/update/bundle_activation.hpp"
#include "corvane/update/bundle_prepare.hpp"
#include "corvane/update/h5_state.hpp"
#include "corvane/update/installer_commands.hpp"
#include "corvane/update/installer_state.hpp"
#include "corvane/update/page_check.hpp"

namespace corvane::update {
namespace {

Result<void> update_caller_allowed(const platform::Invocation& call) {
  if (!call.window) return corvane::fail(page_unknown);
  return page_scheme_allowed(*call.window);
}

// The read and the rewrite of the record happen under the state lock, the
// comparison with the loaded bundle under its own lock inside it.
Result<void> confirm_booted_bundle(const platform::KnownFolders& folders) {
  auto confirmed = h5_bundle::STATE_LOCK.with([&](std::monostate&) -> Result<void> {
    auto state = h5_bundle::load_state(folders);
    if (!state) return std::unexpected(state.error());
    if (state->active.empty()) return {};
    const auto loaded = h5_bundle::BOOTED_BUNDLE.with(
        [&](const std::string& booted) { return booted == state->active; });
    if (!loaded) return corvane::fail(h5_bundle::records_unavailable);
    if (!*loaded || !state->trial) return {};
    state->trial = false;
    return h5_bundle::save_state(folders, *state);
  });
  if (!confirmed) return corvane::fail(h5_bundle::records_unavailable);
  return std::move(*confirmed);
}

}  // namespace

Result<void> add_update_commands(host::Host& app) {
  if (auto added = add_installer_commands(app); !added) return added;
  auto bundles = std::make_shared<h5_bundle::BundleUpdates>();
  if (auto managed = app.states.manage(bundles); !managed) return managed;
  const auto bridge = app.commands(update_state_unavailable);
  if (auto added =
          bridge.add({"h5_update_status",
                      {},
                      [&app, bundles](const platform::Invocation&, platform::Reply reply) {
                        reply.resolve(h5_bundle::status_value(
                            bundles->manifest_url, app.desktop ? &app.desktop->folders : nullptr));
                      }});
      !added)
    return added;
  if (auto added =
          bridge.add({"prepare_h5_update",
                      {},
                      [&app, bundles](const platform::Invocation& call, platform::Reply reply) {
                        if (auto allowed = update_caller_allowed(call); !allowed)
                          return reply.reject(std::move(allowed.error().text));
                        if (bundles->manifest_url.empty())
                          return reply.reject(h5_bundle::manifest_not_configured);
                        if (!app.desktop) return reply.reject(h5_bundle::storage_unavailable);
                        app.spawn_blocking([&app, bundles, reply = std::move(reply)] {
                          auto prepared = h5_bundle::prepare_bundle(app, *bundles);
                          if (!prepared) return reply.reject(std::move(prepared.error().text));
                          reply.resolve(std::move(*prepared));
                        });
                      }});
      !added)
    return added;
  if (auto added =
          bridge.add({"activate_h5_update",
                      {{"automatic", platform::ArgKind::boolean}},
                      [&app, bundles](const platform::Invocation& call, platform::Reply reply) {
                        if (auto allowed = update_caller_allowed(call); !allowed)
                          return reply.reject(std::move(allowed.error().text));
                        if (bundles->manifest_url.empty() || !app.desktop)
                          return reply.reject(bundle_updates_off);
                        auto activated = h5_bundle::activate_bundle(app.desktop->folders, *bundles);
                        if (!activated) return reply.reject(std::move(activated.error().text));
                        reply.resolve(std::move(*activated));
                      }});
      !added)
    return added;
  return bridge.add(
      {"h5_boot_ready", {}, [&app](const platform::Invocation& call, platform::Reply reply) {
         if (auto allowed = update_caller_allowed(call); !allowed)
           return reply.reject(std::move(allowed.error().text));
         if (!app.desktop) return reply.reject(h5_bundle::storage_unavailable);
         if (auto confirmed = confirm_booted_bundle(app.desktop->folders); !confirmed)
           return reply.reject(std::move(confirmed.error().text));
         reply.resolve(nlohmann::ordered_json());
       }});
}

}  // namespace corvane::update
